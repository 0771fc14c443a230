#pragma once

// The tonemapping feature: embeds the three tonemapping shader files and loads the two shared modules
// for the whole run, makes the three lookup images and `TonemappingLuts` (unless the application
// inserted its own), adds the extraction of `TonemappingLuts`, `Tonemapping` and `DebandDither`, and
// in the render sub-app the pipeline cache, `init_tonemapping_pipeline` (`RenderStartup`) and
// `prepare_view_tonemapping_pipelines` (`Render`, in `RenderSystems::Prepare`). The node is added by the
// core 3D and 2D plugins.

#include <string_view>
#include <vector>

#include <kelvra_app/plugin.hpp>
#include <kelvra_asset/handle.hpp>
#include <kelvra_shader/shader.hpp>

namespace kelvra_core_pipeline::tonemapping {

// The texts of the three shader files.
[[nodiscard]] std::string_view tonemapping_shared_shader_source() noexcept;  // "tonemapping_shared.wgsl"
[[nodiscard]] std::string_view lut_bindings_shader_source() noexcept;        // "lut_bindings.wgsl"
[[nodiscard]] std::string_view tonemapping_shader_source() noexcept;         // "tonemapping.wgsl"

// Main-world resource: the strong handles of the two shared modules, never dropped, so that they stay
// importable for the whole run.
struct TonemappingShaderHandles {
  std::vector<kelvra_asset::Handle<kelvra_shader::Shader>> handles;
};

struct TonemappingPlugin : kelvra_app::PluginBase<TonemappingPlugin> {
  void build(kelvra_app::App& app) override;
};

}  // namespace kelvra_core_pipeline::tonemapping
