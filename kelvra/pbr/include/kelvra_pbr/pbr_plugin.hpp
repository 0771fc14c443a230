#pragma once

// The root plugin of the physically based 3D renderer, module kelvra_pbr.
//
// Its build step embeds and loads the renderer's shader library (kept loaded for the whole run),
// registers the standard material for reflection, sets the default opaque rendering method, adds
// the renderer's sub-plugins in a fixed order, orders the cluster system sets, stores the fallback
// standard material under the default handle and provides the blue-noise texture; with a render
// sub-app it adds the render-world systems and resources the material system shares and the
// cluster systems (start-up buffer, extraction, per-view preparation), and puts the early and late
// shadow pass nodes into the core 3D graph ahead of `Node3d::StartMainPass` (a render sub-app
// without that graph stops the program); its finish step hands the device's cluster settings to
// the main world.
//
// Until meshes are preprocessed on the GPU, the mesh render plugin is asked to build instance
// records on the CPU.

#include "kelvra_pbr/render_debug_bits.hpp"

#include <kelvra_app/plugin.hpp>
#include <kelvra_asset/handle.hpp>

#include <string_view>
#include <vector>

namespace kelvra_image::image {
struct Image;
}  // namespace kelvra_image::image

namespace kelvra_shader::shader {
struct Shader;
}  // namespace kelvra_shader::shader

namespace kelvra_pbr {

// One file of the renderer's shader library: its path below "kelvra_pbr/" and its text.
struct PbrShaderFile {
  std::string_view relative_path;
  std::string_view source;
};

// The library in registration order: seventeen importable modules and the standard material's two
// entry shaders, the meshlet visibility-buffer placeholder, and the distance-fog module.
[[nodiscard]] const std::vector<PbrShaderFile>& pbr_shader_files();

// Main-world resource: the strong handles of the library's shaders, held for the whole run.
struct PbrShaderLibraryHandles {
  std::vector<kelvra_asset::Handle<kelvra_shader::shader::Shader>> handles;
};

// Render-world resource: the blue-noise texture read by environment-map generation.
struct Bluenoise {
  kelvra_asset::Handle<kelvra_image::image::Image> noise_image;
};

struct PbrPlugin : kelvra_app::PluginBase<PbrPlugin> {
  // The prepass switch of the standard material.
  bool standard_prepass = true;
  // Whether the deferred lighting pass is added.
  bool deferred_lighting_pass = true;
  // Whether meshes are built on the GPU: handed to the GPU mesh preprocessing.
  bool gpu_mesh_building = true;
  // Handed unchanged to the mesh render plugin, the material plugins and the standard material's.
  RenderDebugBits debug_bits;

  // The sub-plugins build adds, in order: thirteen renderer plugins, the forward decals and the
  // four light-component syncs, the atmosphere, and the deferred lighting pass when switched on.
  [[nodiscard]] std::vector<kelvra_app::BoxedPlugin> sub_plugins() const;

  void build(kelvra_app::App& app) override;
  // With a render sub-app: the device's cluster settings go into the main world.
  void finish(kelvra_app::App& app) override;
};

}  // namespace kelvra_pbr
