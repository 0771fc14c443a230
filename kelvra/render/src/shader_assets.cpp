/*
 * Registers the shader asset type and its loader, and brings shader source held in memory under
 * the asset server so that it loads by path. That takes two steps in a fixed order: the bytes are
 * embedded under a namespace and file name, then the server loads the path built from the same
 * names.
 */
#include "kelvra_render/shader_assets.hpp"

#include <cstdint>
#include <span>

#include <kelvra_app/app.hpp>
#include <kelvra_asset/asset_app.hpp>
#include <kelvra_asset/io/embedded.hpp>
#include <kelvra_asset/server.hpp>
#include <kelvra_shader/shader_loader.hpp>

#include "kelvra_render/core_shader_libraries.hpp"

namespace kelvra_render {

void register_shader_assets(kelvra_app::App& app) {
  kelvra_asset::init_asset<kelvra_shader::Shader>(app);
  kelvra_asset::register_asset_loader(app, kelvra_shader::shader::ShaderLoader{});
}

void load_core_shader_libraries(kelvra_app::App& app) {
  CoreShaderLibraryHandles kept;
  for (const CoreShaderLibrary& library : core_shader_libraries()) {
    kept.handles.push_back(embed_and_load_shader(app, "kelvra_render", library.file_name, library.source));
  }
  // Moving the handles into a world resource keeps them alive after this function returns.
  app.world().insert_resource(std::move(kept));
}

void embed_shader(kelvra_app::App& app, std::string_view namespace_path, std::string_view file_name,
                  std::string_view source, const char* source_file) {
  // The span views the caller's text in place; no copy is made at this point.
  kelvra_asset::io::embedded::embed_asset(
      app, namespace_path, file_name,
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(source.data()), source.size()),
      source_file);
}

kelvra_asset::Handle<kelvra_shader::Shader> embed_and_load_shader(kelvra_app::App& app, std::string_view namespace_path,
                                                                std::string_view file_name, std::string_view source,
                                                                const char* source_file) {
  embed_shader(app, namespace_path, file_name, source, source_file);
  // The path must be built from the same three arguments as the embedding above, or the load would
  // look for a different asset.
  return app.world().resource<kelvra_asset::AssetServer>().load<kelvra_shader::Shader>(
      kelvra_asset::io::embedded::embedded_asset_path(namespace_path, file_name, source_file));
}

}  // namespace kelvra_render
