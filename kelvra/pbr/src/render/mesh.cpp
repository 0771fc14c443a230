/*
 * Sets up mesh rendering in two stages, both methods of one plugin. The build stage loads the WGSL
 * libraries and registers the render phases, resources and systems that do not depend on how mesh
 * instances are built. The finish stage reads the render device, picks GPU or CPU building of
 * instances, and registers the extraction and buffer systems of that path alone. The ordering set
 * up in build around the mesh extraction set covers whichever extraction system finish adds. The
 * shader of the mesh bindings is loaded at the end of finish, since its definitions come from the
 * device limits.
 */
#include "kelvra_pbr/render/mesh.hpp"

#include "kelvra_pbr/material.hpp"
#include "kelvra_pbr/render/gpu_mesh_building.hpp"
#include "kelvra_pbr/render/light/shadow_phase.hpp"
#include "kelvra_pbr/render/mesh_extraction.hpp"
#include "kelvra_pbr/render/mesh_bind_groups.hpp"
#include "kelvra_pbr/render/mesh_instances.hpp"
#include "kelvra_pbr/render/mesh_pipeline.hpp"
#include "kelvra_pbr/render/mesh_pipeline_key.hpp"
#include "kelvra_pbr/render/mesh_view_bind_groups.hpp"
#include "kelvra_pbr/render/mesh_view_bindings.hpp"
#include "kelvra_pbr/render/mesh_view_types.hpp"
#include "kelvra_pbr/render/morph.hpp"
#include "kelvra_pbr/render/shader_sources.hpp"
#include "kelvra_pbr/render/skin.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_asset/io/embedded.hpp>
#include <kelvra_asset/server.hpp>
#include <kelvra_core_pipeline/core_3d/phase_items.hpp>
#include <kelvra_core_pipeline/deferred/phase_items.hpp>
#include <kelvra_ecs/schedule/schedule_config.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/batching/gpu_preprocessing_buffers.hpp>
#include <kelvra_render/batching/gpu_preprocessing_systems.hpp>
#include <kelvra_render/batching/no_gpu_preprocessing.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/render_phase/phase_plugins.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <kelvra_render/shader_assets.hpp>
#include <kelvra_render/view/visibility/range.hpp>
#include <kelvra_shader/shader_loader.hpp>

#include <string>
#include <utility>

namespace kelvra_pbr::render::mesh {

namespace {

using kelvra_ecs::into_configs;
using kelvra_ecs::into_system;
using kelvra_render::RenderSystems;
using kelvra_shader::ShaderDefVal;
namespace batching = kelvra_render::batching;

// Stores `source` at the embedded path of `file_name` and starts its load as a `Shader` whose
// settings get exactly `defs` as their definitions; the handle is kept for the whole run.
void load_library(kelvra_app::App& app, std::string_view file_name, std::string_view source,
                  std::vector<ShaderDefVal> defs = {}) {
  // The source is stored before the load below asks for it. Both use the same namespace and file
  // name, and these must stay alike, or the load would look for a path at which nothing was
  // stored.
  kelvra_render::embed_shader(app, SHADER_NAMESPACE, file_name, source);
  const auto path = kelvra_asset::io::embedded::embedded_asset_path(SHADER_NAMESPACE, file_name);
  const auto& server = app.world().resource<kelvra_asset::AssetServer>();
  // The closure owns the definitions and assigns a copy of them, so running it again gives the
  // same settings. With the default empty list it clears any definitions the settings held.
  auto handle = server.load_with_settings<kelvra_shader::Shader, kelvra_shader::ShaderSettings>(
      path, [defs = std::move(defs)](kelvra_shader::ShaderSettings& settings) { settings.shader_defs = defs; });
  kelvra_ecs::World& world = app.world();
  // The first call creates the list and later calls, from build and finish alike, append to it.
  // Inserting a new one each time would drop the handles gathered so far.
  if (!world.contains_resource<MeshShaderLibraryHandles>()) world.insert_resource(MeshShaderLibraryHandles{});
  world.resource_mut<MeshShaderLibraryHandles>().handles.push_back(std::move(handle));
}

using kelvra_core_pipeline::core_3d::AlphaMask3d;
using kelvra_core_pipeline::core_3d::Opaque3d;
using kelvra_core_pipeline::core_3d::Transmissive3d;
using kelvra_core_pipeline::core_3d::Transparent3d;
using kelvra_core_pipeline::deferred::AlphaMask3dDeferred;
using kelvra_core_pipeline::deferred::Opaque3dDeferred;
using kelvra_render::render_phase::BinnedRenderPhasePlugin;
using kelvra_render::render_phase::SortedRenderPhasePlugin;

// A resource made from the world unless one is there already.
template <class R>
void init_from_world(kelvra_ecs::World& world) {
  // The resource is built inside this call and not later, so whatever its from_world reads must
  // already be in the world. That makes the order of the calls in finish matter.
  if (!world.contains_resource<R>()) world.insert_resource(R::from_world(world));
}

}  // namespace

// The answer comes from the buffer type that holds MeshUniform records, so the shader definition
// made from it follows that type. An empty result means there is no batch size to tell the
// shaders.
std::optional<std::uint32_t> per_object_buffer_batch_size(const platform::gpu::Limits& limits) {
  return kelvra_render::render_resource::GpuArrayBuffer<MeshUniform>::batch_size(limits);
}

std::vector<ShaderDefVal> mesh_bindings_shader_defs(const platform::gpu::Limits& limits) {
  std::vector<ShaderDefVal> defs;
  defs.reserve(1);
  // A batch size of 64, for example, gives one unsigned definition with the value 64. Without a
  // batch size the list stays empty and the shader sees the name as undefined, which is different
  // from a definition of 0.
  if (const auto batch_size = per_object_buffer_batch_size(limits)) {
    defs.push_back(ShaderDefVal::UInt(std::string(PER_OBJECT_BUFFER_BATCH_SIZE_DEF), *batch_size));
  }
  return defs;
}

void MeshRenderPlugin::build(kelvra_app::App& app) {
  load_library(app, "forward_io.wgsl", forward_io_shader_source());
  // Both limits are passed from the C++ constants, so changing a constant also changes what the
  // shader is compiled with.
  load_library(app, "mesh_view_types.wgsl", mesh_view_types::mesh_view_types_shader_source(),
               {ShaderDefVal::UInt(std::string(MAX_DIRECTIONAL_LIGHTS_DEF), mesh_view_types::MAX_DIRECTIONAL_LIGHTS),
                ShaderDefVal::UInt(std::string(MAX_CASCADES_PER_LIGHT_DEF), mesh_view_types::MAX_CASCADES_PER_LIGHT)});
  load_library(app, "mesh_view_bindings.wgsl", mesh_view_bindings_shader_source());
  load_library(app, "mesh_types.wgsl", mesh_types_shader_source());
  load_library(app, "mesh_functions.wgsl", mesh_functions_shader_source());
  load_library(app, "skinning.wgsl", skinning_shader_source());
  load_library(app, "morph.wgsl", morph_shader_source());
  load_library(app, "occlusion_culling.wgsl", occlusion_culling_shader_source());
  // The mesh pipeline loads its own shader.
  kelvra_render::embed_shader(app, SHADER_NAMESPACE, "mesh.wgsl", mesh_shader_source());

  kelvra_app::SubApp* render_app = app.get_sub_app_mut(kelvra_render::RenderApp{});
  // The libraries above are loaded even when there is no render app. The main-world systems and
  // phase plugins below are then left out too, although they are added to the main app.
  if (render_app == nullptr) return;

  app.add_systems(kelvra_app::PostUpdate{}, kelvra_ecs::group(into_system<&skin::no_automatic_skin_batching>(),
                                                              into_system<&morph::no_automatic_morph_batching>()));
  // Opaque, alpha-masked, shadow and deferred items go into binned phases, as the depth test
  // settles which surface shows in whatever order they are drawn. Transmissive and transparent
  // items use sorted phases because their result depends on what has been drawn behind them.
  app.add_plugins(BinnedRenderPhasePlugin<Opaque3d, MeshPipeline>{}, BinnedRenderPhasePlugin<AlphaMask3d, MeshPipeline>{},
                  BinnedRenderPhasePlugin<light::Shadow, MeshPipeline>{},
                  BinnedRenderPhasePlugin<Opaque3dDeferred, MeshPipeline>{},
                  BinnedRenderPhasePlugin<AlphaMask3dDeferred, MeshPipeline>{},
                  SortedRenderPhasePlugin<Transmissive3d, MeshPipeline>{},
                  SortedRenderPhasePlugin<Transparent3d, MeshPipeline>{});

  render_app->init_resource<morph::MorphUniforms>();
  render_app->init_resource<morph::MorphIndices>();
  render_app->init_resource<MeshCullingDataBuffer>();
  render_app->init_resource<material::RenderMaterialInstances>();

  // The order is put on the set and not on a system, because the extraction systems join the set
  // only in finish. Either one then runs after the visibility ranges have been extracted.
  render_app->configure_sets(
      kelvra_render::ExtractSchedule{},
      into_configs(MeshExtractionSystems{})
          .after(kelvra_ecs::system_type_set<&kelvra_render::view::visibility::range::extract_visibility_ranges>()));
  // Clearing runs before mesh extraction so that it cannot discard anything extraction puts in the
  // buffers in the same frame. It is registered before the path is chosen, so it also runs when
  // the CPU builds the instances.
  render_app->add_systems(
      kelvra_render::ExtractSchedule{},
      kelvra_ecs::group(into_configs(into_system<&skin::extract_skins>()),
                        into_configs(into_system<&morph::extract_morphs>()),
                        into_configs(into_system<&batching::gpu_preprocessing::clear_batched_gpu_instance_buffers>())
                            .before(MeshExtractionSystems{})));
  // Skins and morphs are prepared in the resource set and the bind groups, which refer to such
  // resources, in a set of their own. The CPU instance buffer is emptied only after Render,
  // because the draws of the frame still need its contents.
  render_app->add_systems(
      kelvra_render::Render{},
      kelvra_ecs::group(
          into_configs(into_system<&set_mesh_motion_vector_flags>()).in_set(RenderSystems(RenderSystems::PrepareMeshes)),
          into_configs(into_system<&skin::prepare_skins>()).in_set(RenderSystems(RenderSystems::PrepareResources)),
          into_configs(into_system<&morph::prepare_morphs>()).in_set(RenderSystems(RenderSystems::PrepareResources)),
          into_configs(into_system<&prepare_mesh_bind_groups>()).in_set(RenderSystems(RenderSystems::PrepareBindGroups)),
          into_configs(into_system<&mesh_view_bindings::prepare_fallback_view_records>())
              .in_set(RenderSystems(RenderSystems::PrepareResources)),
          into_configs(into_system<&mesh_view_bindings::prepare_mesh_view_bind_groups>())
              .in_set(RenderSystems(RenderSystems::PrepareBindGroups)),
          into_configs(into_system<&batching::no_gpu_preprocessing::clear_batched_cpu_instance_buffers<MeshUniform>>())
              .in_set(RenderSystems(RenderSystems::Cleanup))
              .after(RenderSystems(RenderSystems::Render))));
}

// Needs the RenderDevice to be in the render world already, if there is a render app. The steps
// depend on each other: the preprocessing support is settled first, then the path, then the
// layouts and the pipeline.
void MeshRenderPlugin::finish(kelvra_app::App& app) {
  std::vector<ShaderDefVal> mesh_bindings_defs;
  mesh_bindings_defs.reserve(1);
  if (kelvra_app::SubApp* render_app = app.get_sub_app_mut(kelvra_render::RenderApp{})) {
    kelvra_ecs::World& world = render_app->world();
    render_app->init_resource<ViewKeyCache>();
    render_app->init_resource<ViewSpecializationTicks>();
    // Support that is already in the world is kept. It has to be present before the choice of path
    // below, which reads it and may lower its level.
    if (!world.contains_resource<batching::GpuPreprocessingSupport>()) {
      world.insert_resource(batching::gpu_preprocessing::gpu_preprocessing_support_from_world(world));
    }
    init_from_world<skin::SkinUniforms>(world);
    render_app->add_systems(
        kelvra_render::Render{},
        into_configs(into_system<&check_views_need_specialization>()).in_set(RenderSystems(RenderSystems::PrepareAssets)));

    // Both the plugin's own setting and the device's support are needed. With the setting on but
    // support not available this is false, so the CPU path is taken and the level is set to Off.
    const bool gpu_building =
        gpu_instance_building && world.resource<batching::GpuPreprocessingSupport>().is_available();
    // The instance store is created for the chosen path and replaces one already there, so it
    // agrees with the extraction system registered below.
    world.insert_resource(RenderMeshInstances(gpu_building));
    // Phases, queueing and drawing read the level to choose between the paths: with the CPU
    // building the instances no view may be prepared for GPU-built batches, which the CPU batching
    // never fills.
    if (!gpu_building) world.resource_mut<batching::GpuPreprocessingSupport>().max_level =
        batching::gpu_preprocessing::GpuPreprocessingLevel::Off;
    if (gpu_building) {
      // The buffers get byte sizes and not types, so the compiler cannot notice if the two are
      // swapped: MeshUniform comes first, MeshInputUniform second.
      if (!world.contains_resource<batching::gpu_preprocessing::BatchedInstanceBuffers>()) {
        world.insert_resource(batching::gpu_preprocessing::BatchedInstanceBuffers(sizeof(MeshUniform),
                                                                                   sizeof(MeshInputUniform)));
      }
      render_app->init_resource<RenderMeshInstanceGpuQueues>();
      render_app->init_resource<MeshesToReextractNextFrame>();
      render_app->add_systems(kelvra_render::ExtractSchedule{},
                              into_configs(into_system<&extract_meshes_for_gpu_building>()).in_set(MeshExtractionSystems{}));
      // Collecting is placed before the motion vector flags are set, within the same set, so that
      // the flags go onto instances already collected this frame. In the other order collecting
      // could overwrite them.
      render_app->add_systems(
          kelvra_render::Render{},
          kelvra_ecs::group(into_configs(into_system<&batching::gpu_preprocessing::write_batched_instance_buffers>())
                                .in_set(RenderSystems(RenderSystems::PrepareResourcesFlush)),
                            into_configs(into_system<&batching::gpu_preprocessing::delete_old_work_item_buffers>())
                                .in_set(RenderSystems(RenderSystems::PrepareResources)),
                            into_configs(into_system<&collect_meshes_for_gpu_building>())
                                .in_set(RenderSystems(RenderSystems::PrepareMeshes))
                                .before(kelvra_ecs::system_type_set<&set_mesh_motion_vector_flags>())));
    } else {
      const auto& device = world.resource<kelvra_render::renderer::RenderDevice>();
      world.insert_resource(batching::no_gpu_preprocessing::BatchedInstanceBuffer<MeshUniform>(device));
      // Joins the same set as the GPU extraction would, so the ordering made in build holds here
      // too. Only one of the two extraction systems is registered, as both branches are exclusive.
      render_app->add_systems(kelvra_render::ExtractSchedule{},
                              into_configs(into_system<&extract_meshes_for_cpu_building>()).in_set(MeshExtractionSystems{}));
      render_app->add_systems(
          kelvra_render::Render{},
          into_configs(into_system<&batching::no_gpu_preprocessing::write_batched_instance_buffer<MeshUniform>>())
              .in_set(RenderSystems(RenderSystems::PrepareResourcesFlush)));
    }

    mesh_bindings_defs = mesh_bindings_shader_defs(world.resource<kelvra_render::renderer::RenderDevice>().limits());
    // The view layouts and binding resources are put in the world before MeshPipeline, so they are
    // available while its from_world runs. Keep the pipeline last.
    init_from_world<mesh_view_bindings::MeshPipelineViewLayouts>(world);
    mesh_view_bindings::init_mesh_view_binding_resources(world);
    init_from_world<MeshPipeline>(world);
  }
  // Stands outside the branch, so the shader is loaded without a render app as well, then with no
  // definitions.
  load_library(app, "mesh_bindings.wgsl", mesh_bindings_shader_source(), std::move(mesh_bindings_defs));
}

}  // namespace kelvra_pbr::render::mesh
