#pragma once

// Shader sources as assets of the application: the `Shader` asset type with its loader, and the
// core shader libraries placed in the embedded source and loaded for the whole run, so that every
// other shader can import them by module path.

#include <string_view>
#include <vector>

#include <kelvra_asset/handle.hpp>
#include <kelvra_shader/shader.hpp>

namespace kelvra_app {
class App;
}

namespace kelvra_render {

// Main-world resource: the strong handles of the core shader libraries, held for the whole run so
// that the libraries are never unloaded.
struct CoreShaderLibraryHandles {
  std::vector<kelvra_asset::Handle<kelvra_shader::Shader>> handles;
};

// Registers the `Shader` asset type (its storage, messages, handle reflection and systems) and the
// `ShaderLoader`. The asset plugin must have been added (its `AssetServer`).
void register_shader_assets(kelvra_app::App& app);

// Stores the core shader libraries in the embedded source at "kelvra_render/<file name>" and starts
// their loads as `Shader`s, in the order maths, colour operations, bindless; the handles go to
// `CoreShaderLibraryHandles`. Needs the `EmbeddedAssetRegistry` and the `AssetServer`.
void load_core_shader_libraries(kelvra_app::App& app);

// Stores `source` in the embedded source at the embedded path of `file_name` for code in
// `namespace_path` registering from `source_file` (by default the calling source file), without
// loading it: for a shader that something else loads by its path. Needs the `EmbeddedAssetRegistry`.
void embed_shader(kelvra_app::App& app, std::string_view namespace_path, std::string_view file_name,
                  std::string_view source, const char* source_file = __builtin_FILE());

// Stores `source` as `embed_shader` does and starts its load as a `Shader`; the returned strong handle keeps it loaded. Needs the
// `EmbeddedAssetRegistry` and the `AssetServer`.
[[nodiscard]] kelvra_asset::Handle<kelvra_shader::Shader> embed_and_load_shader(
    kelvra_app::App& app, std::string_view namespace_path, std::string_view file_name, std::string_view source,
    const char* source_file = __builtin_FILE());

}  // namespace kelvra_render
