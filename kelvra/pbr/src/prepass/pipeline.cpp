/*
 * Builds what prepass pipelines start from: two view bind group layouts, with and without motion
 * vectors, an empty layout, device capability flags and the default shader. The plugin embeds the
 * shaders when the app is built, keeps the library modules loaded and schedules the start-up
 * systems. After the material pipeline's own start-up, init_prepass_pipeline loads the default
 * shader by the path it was embedded under and publishes the PrepassPipeline resource.
 */
#include "kelvra_pbr/prepass/pipeline.hpp"

#include "kelvra_pbr/light_probe/binding_arrays.hpp"
#include "kelvra_pbr/material/properties.hpp"
#include "kelvra_pbr/prepass/shader_sources.hpp"
#include "kelvra_pbr/prepass/specializer.hpp"
#include "kelvra_pbr/prepass/view_bind_group.hpp"
#include "kelvra_pbr/render/mesh_pipeline.hpp"
#include "kelvra_pbr/render/mesh_view_bindings.hpp"
#include "kelvra_pbr/render/shader_sources.hpp"
#include "kelvra_pbr/render/skin.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_asset/io/embedded.hpp>
#include <kelvra_asset/server.hpp>
#include <kelvra_core_pipeline/prepass/previous_view.hpp>
#include <kelvra_ecs/schedule/schedule_config.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_render/globals.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <kelvra_render/settings/render_resources.hpp>
#include <kelvra_render/shader_assets.hpp>
#include <kelvra_render/view/view_uniforms.hpp>
#include <kelvra_render/view/visibility/range.hpp>

#include <string>
#include <utility>

namespace kelvra_pbr::prepass {

namespace gpu = platform::gpu;
namespace rr = kelvra_render::render_resource;

namespace {

// The namespace the prepass files are embedded for: package "kelvra_pbr", folder "prepass".
constexpr std::string_view PREPASS_NAMESPACE = "kelvra_pbr::prepass";

// An empty entry list is allowed and gives a layout without bindings, which is how the empty
// layout is made.
rr::BindGroupLayout prepass_layout(const kelvra_render::renderer::RenderDevice& device, std::string label,
                                   std::vector<gpu::BindGroupLayoutEntry> entries) {
  gpu::BindGroupLayoutDescriptor descriptor;
  descriptor.label = std::move(label);
  descriptor.entries = std::move(entries);
  return rr::BindGroupLayout(device.gpu_device().create_bind_group_layout(descriptor));
}

}  // namespace

// Decides what a prepass view binds: three entries without motion vectors, four with them. Binding
// numbers are explicit, so leaving out PREVIOUS_VIEW does not shift VISIBILITY_RANGES. Bind groups
// made for these layouts must supply the same bindings.
std::vector<gpu::BindGroupLayoutEntry> prepass_view_layout_entries(const gpu::BindingType& visibility_ranges,
                                                                   bool motion_vectors) {
  using gpu::BindingType;
  using gpu::ShaderStages;
  std::vector<gpu::BindGroupLayoutEntry> entries;
  entries.reserve(4);
  // The view uniform has a dynamic offset, so one bind group can serve many views while each draw
  // supplies the offset of its own view.
  entries.push_back({prepass_view_binding::VIEW, ShaderStages::VERTEX_FRAGMENT,
                     BindingType::uniform_buffer(true, PREPASS_VIEW_UNIFORM_BYTES), std::nullopt});
  // The globals sit at a fixed offset and take no part in the dynamic offsets passed at draw time.
  entries.push_back({prepass_view_binding::GLOBALS, ShaderStages::VERTEX_FRAGMENT,
                     BindingType::uniform_buffer(false, PREPASS_GLOBALS_UNIFORM_BYTES), std::nullopt});
  if (motion_vectors) {
    entries.push_back({prepass_view_binding::PREVIOUS_VIEW, ShaderStages::VERTEX_FRAGMENT,
                       BindingType::uniform_buffer(true, PREPASS_PREVIOUS_VIEW_BYTES), std::nullopt});
  }
  // Visible to the vertex stage alone, unlike the entries above; a fragment shader that reads the
  // ranges would need its stage added here.
  entries.push_back({prepass_view_binding::VISIBILITY_RANGES, ShaderStages::VERTEX,
                     kelvra_pbr::render::mesh_view_bindings::visibility_ranges_binding(visibility_ranges),
                     std::nullopt});
  return entries;
}

// Both view layouts are made up front, whichever of them the views turn out to need, and the
// capabilities are asked once and stored as flags.
PrepassPipeline PrepassPipeline::create(const kelvra_render::renderer::RenderDevice& device,
                                        const kelvra_render::renderer::RenderAdapter& adapter,
                                        const kelvra_pbr::render::mesh::MeshPipeline& mesh_pipeline,
                                        const kelvra_pbr::material::MaterialPipeline& material_pipeline,
                                        kelvra_asset::Handle<kelvra_shader::Shader> default_shader) {
  // Both layouts bind the visibility ranges alike.
  const gpu::BindingType visibility_ranges =
      device.get_supported_read_only_binding_type(PREPASS_VISIBILITY_RANGES_STORAGE_BUFFER_COUNT);
  rr::BindGroupLayout motion_vectors = prepass_layout(device, "prepass_view_layout_motion_vectors",
                                                      prepass_view_layout_entries(visibility_ranges, true));
  rr::BindGroupLayout no_motion_vectors = prepass_layout(device, "prepass_view_layout_no_motion_vectors",
                                                         prepass_view_layout_entries(visibility_ranges, false));
  const bool depth_clip_control = device.features().contains(gpu::Features(gpu::FeaturesWebGpu::DEPTH_CLIP_CONTROL));
  const bool uniform_skins = kelvra_pbr::render::skin::skins_use_uniform_buffers(device);
  const bool binding_arrays = kelvra_pbr::light_probe::binding_arrays_are_usable(device, adapter);
  rr::BindGroupLayout empty = prepass_layout(device, "prepass_empty_layout", {});
  // The initialisers go by position, and three bools stand side by side: uniform skins, depth clip
  // control and binding arrays. Swapping two of them would still compile, so this order must be
  // kept in step with the struct.
  return PrepassPipeline{std::move(motion_vectors),
                         std::move(no_motion_vectors),
                         mesh_pipeline.mesh_layouts,
                         std::move(empty),
                         std::move(default_shader),
                         uniform_skins,
                         depth_clip_control,
                         binding_arrays,
                         material_pipeline};
}

void init_prepass_pipeline(kelvra_ecs::Commands commands, kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> device,
                           kelvra_ecs::Res<kelvra_render::renderer::RenderAdapter> adapter,
                           kelvra_ecs::Res<kelvra_pbr::render::mesh::MeshPipeline> mesh_pipeline,
                           kelvra_ecs::Res<kelvra_pbr::material::MaterialPipeline> material_pipeline,
                           kelvra_ecs::Res<kelvra_asset::AssetServer> asset_server) {
  // The namespace and file name must match what the plugin embeds, or the load finds nothing. What
  // comes back is a handle; the shader itself may arrive later.
  auto shader = asset_server->load<kelvra_shader::Shader>(
      kelvra_asset::io::embedded::embedded_asset_path(PREPASS_NAMESPACE, "prepass.wgsl"));
  // Goes through commands, so the resource exists once they are applied, not as soon as this line
  // has run.
  commands.insert_resource(PrepassPipeline::create(*device, *adapter, *mesh_pipeline, *material_pipeline, std::move(shader)));
}

void PrepassPipelinePlugin::build(kelvra_app::App& app) {
  // The default shader is only placed here; the pipeline's start-up loads it.
  kelvra_render::embed_shader(app, PREPASS_NAMESPACE, "prepass.wgsl", prepass_shader_source());
  PrepassShaderLibraryHandles kept;
  kept.handles.reserve(3);
  kept.handles.push_back(kelvra_render::embed_and_load_shader(app, PREPASS_NAMESPACE, "prepass_bindings.wgsl",
                                                              kelvra_pbr::render::prepass_bindings_shader_source()));
  kept.handles.push_back(
      kelvra_render::embed_and_load_shader(app, PREPASS_NAMESPACE, "prepass_utils.wgsl", prepass_utils_shader_source()));
  kept.handles.push_back(
      kelvra_render::embed_and_load_shader(app, PREPASS_NAMESPACE, "prepass_io.wgsl", prepass_io_shader_source()));
  // Held as a resource so that the three modules stay loaded for as long as the main world keeps
  // it.
  app.world().insert_resource(std::move(kept));

  kelvra_app::SubApp* render_app = app.get_sub_app_mut(kelvra_render::RenderApp{});
  // Without a render app the shaders are still embedded, but no pipeline is set up.
  if (render_app == nullptr) return;
  using kelvra_ecs::into_configs;
  using kelvra_ecs::into_system;
  // The chain puts the pipeline ahead of the view bind group's start-up, and both wait for
  // init_material_pipeline, because init_prepass_pipeline reads the MaterialPipeline resource.
  render_app->add_systems(
      kelvra_render::RenderStartup{},
      kelvra_ecs::group(into_system<&init_prepass_pipeline>(), into_system<&init_prepass_view_bind_group>())
          .chain()
          .after(kelvra_ecs::system_type_set<&kelvra_pbr::material::init_material_pipeline>()));
  // Belongs to the bind-group set because the draw command panics when a view's group has not been
  // built.
  render_app->add_systems(kelvra_render::Render{},
                          into_configs(into_system<&prepare_prepass_view_bind_group>())
                              .in_set(kelvra_render::RenderSystems(kelvra_render::RenderSystems::PrepareBindGroups)));
  render_app->init_resource<PrepassMeshPipelines>();
}

}  // namespace kelvra_pbr::prepass
