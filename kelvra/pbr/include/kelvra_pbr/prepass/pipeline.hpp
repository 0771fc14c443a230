#pragma once

// The prepass pipeline, module kelvra_pbr::prepass.
//
// - `PrepassPipelinePlugin`: embeds the four prepass shader files, keeps the three library modules
//   loaded for the whole run and, in the render sub-app, adds the start-up creation of
//   `PrepassPipeline` and `PrepassViewBindGroup` and the per-frame rebuild of the view groups.
// - `PrepassPipeline`: the render-world resource every prepass, G-buffer and shadow-caster
//   pipeline is specialized from: the two view layouts of group 0 (with and without the previous
//   view's matrices), the empty layout of group 1, the mesh layouts of group 2, the default shader
//   and the device facts that choose shader paths.
//
// The specializer that turns a mesh key and vertex layout into a pipeline from `PrepassPipeline`,
// and the cache of the pipelines it queues, are added beside this plugin's systems when they land;
// see `PrepassPipelinePlugin::build`.

#include "kelvra_pbr/material/properties.hpp"
#include "kelvra_pbr/render/mesh_layouts.hpp"

#include <kelvra_app/plugin.hpp>
#include <kelvra_asset/handle.hpp>
#include <kelvra_ecs/change_detection/change_detection.hpp>
#include <kelvra_ecs/world/commands.hpp>
#include <kelvra_render/render_resource/bind_group_layout.hpp>
#include <kelvra_shader/shader.hpp>
#include <platform/gpu/descriptors.hpp>

#include <cstdint>
#include <vector>

namespace kelvra_asset {
class AssetServer;
}  // namespace kelvra_asset

namespace kelvra_render::renderer {
class RenderAdapter;
class RenderDevice;
}  // namespace kelvra_render::renderer

namespace kelvra_pbr::render::mesh {
struct MeshPipeline;
}  // namespace kelvra_pbr::render::mesh

namespace kelvra_pbr::prepass {

// The view layouts' bindings: view uniforms, globals, previous view (motion-vector layout only)
// and visibility ranges.
namespace prepass_view_binding {
inline constexpr std::uint32_t VIEW = 0;
inline constexpr std::uint32_t GLOBALS = 1;
inline constexpr std::uint32_t PREVIOUS_VIEW = 2;
inline constexpr std::uint32_t VISIBILITY_RANGES = 14;
}  // namespace prepass_view_binding

// Storage buffers a stage must allow for the visibility ranges to be a read-only storage buffer.
inline constexpr std::uint32_t PREPASS_VISIBILITY_RANGES_STORAGE_BUFFER_COUNT = 4;
// One `ViewUniform`, one `GlobalsUniform`, one `PreviousViewData`; the visibility ranges are sized
// as in the main mesh view layout.
inline constexpr std::uint64_t PREPASS_VIEW_UNIFORM_BYTES = 768;
inline constexpr std::uint64_t PREPASS_GLOBALS_UNIFORM_BYTES = 12;
inline constexpr std::uint64_t PREPASS_PREVIOUS_VIEW_BYTES = 320;

// The entries of a prepass view layout: bindings 0, 1, 2 (with `motion_vectors` only) and 14.
// `visibility_ranges` is how the device binds the visibility ranges (read-only storage or uniform).
[[nodiscard]] std::vector<platform::gpu::BindGroupLayoutEntry> prepass_view_layout_entries(
    const platform::gpu::BindingType& visibility_ranges, bool motion_vectors);

// Render-world resource, made once at render start-up and never changed. Copies share the layouts
// and the shader.
struct PrepassPipeline {
  // "prepass_view_layout_motion_vectors": bindings 0, 1, 2 and 14.
  kelvra_render::render_resource::BindGroupLayout view_layout_motion_vectors;
  // "prepass_view_layout_no_motion_vectors": bindings 0, 1 and 14.
  kelvra_render::render_resource::BindGroupLayout view_layout_no_motion_vectors;
  // The mesh pipeline's eight group-2 layouts.
  kelvra_pbr::render::mesh::MeshLayouts mesh_layouts;
  // "prepass_empty_layout", without entries: group 1 of every prepass pipeline.
  kelvra_render::render_resource::BindGroupLayout empty_layout;
  // "prepass.wgsl".
  kelvra_asset::Handle<kelvra_shader::Shader> default_shader;
  // Joint matrices come from uniform buffers: the device allows no storage buffers in a stage.
  bool skins_use_uniform_buffers = false;
  // The device can switch depth clipping off, so unclipped depth needs no emulation in the shader.
  bool depth_clip_control_supported = false;
  bool binding_arrays_are_usable = false;
  // What a material's own specialization hook receives.
  kelvra_pbr::material::MaterialPipeline material_pipeline;

  // The resource for `device` and `adapter` over the mesh and material pipelines, with
  // `default_shader` as the shader: the layouts are created in the order motion-vector view,
  // no-motion-vector view, empty.
  [[nodiscard]] static PrepassPipeline create(const kelvra_render::renderer::RenderDevice& device,
                                              const kelvra_render::renderer::RenderAdapter& adapter,
                                              const kelvra_pbr::render::mesh::MeshPipeline& mesh_pipeline,
                                              const kelvra_pbr::material::MaterialPipeline& material_pipeline,
                                              kelvra_asset::Handle<kelvra_shader::Shader> default_shader);
};

// Render start-up, after the material pipeline exists: loads "prepass.wgsl" from the embedded
// source and queues the insertion of `PrepassPipeline`.
void init_prepass_pipeline(kelvra_ecs::Commands commands, kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> device,
                           kelvra_ecs::Res<kelvra_render::renderer::RenderAdapter> adapter,
                           kelvra_ecs::Res<kelvra_pbr::render::mesh::MeshPipeline> mesh_pipeline,
                           kelvra_ecs::Res<kelvra_pbr::material::MaterialPipeline> material_pipeline,
                           kelvra_ecs::Res<kelvra_asset::AssetServer> asset_server);

// Main-world resource: the strong handles of the three prepass library modules, in the order
// bindings, utilities, stage interfaces; held so that every shader can import them.
struct PrepassShaderLibraryHandles {
  std::vector<kelvra_asset::Handle<kelvra_shader::Shader>> handles;
};

// Added by the material plugin, before the prepass plugin. Unique; needs the asset plugin (its
// embedded registry and asset server). Without a render sub-app it only embeds and loads the files.
struct PrepassPipelinePlugin : kelvra_app::PluginBase<PrepassPipelinePlugin> {
  void build(kelvra_app::App& app) override;
};

}  // namespace kelvra_pbr::prepass
