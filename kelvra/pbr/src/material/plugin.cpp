// The shared material plugin: the render-world resources every material type uses.

#include "kelvra_pbr/material/plugin.hpp"
#include "kelvra_pbr/material/draw.hpp"
#include "kelvra_pbr/material/queue.hpp"
#include "kelvra_pbr/material/specialize.hpp"
#include "kelvra_pbr/prepass/pipeline.hpp"
#include "kelvra_pbr/prepass/plugin.hpp"
#include "kelvra_pbr/render/light/shadow_queue.hpp"
#include "kelvra_pbr/render/gpu_mesh_building.hpp"
#include "kelvra_pbr/render/light/prepare.hpp"
#include "kelvra_pbr/render/light/shadow_specialize.hpp"
#include "kelvra_pbr/render/mesh_extraction.hpp"

#include <kelvra_ecs/schedule/schedule_config.hpp>
#include <kelvra_ecs/system/into_system.hpp>

namespace kelvra_pbr::material {

// The prepass plugins go in first and on every app, while the rest is set up only in the render
// sub-app. There, resources are created before the systems that borrow them are added, and the
// systems are then placed into render sets whose order carries each frame from specialization
// through queueing to bind groups.
void MaterialsPlugin::build(kelvra_app::App& app) {
  app.add_plugins(prepass::PrepassPipelinePlugin{}, prepass::PrepassPlugin(debug_bits));
  kelvra_app::SubApp* render_app = app.get_sub_app_mut(kelvra_render::RenderApp{});
  // An app without a render sub-app gets the two prepass plugins and nothing else.
  if (render_app == nullptr) return;
  using kelvra_ecs::into_configs;
  using kelvra_ecs::into_system;
  using kelvra_render::RenderSystems;
  render_app->world().init_resource<EntitySpecializationTicks>();
  render_app->world().init_resource<SpecializedMaterialPipelineCache>();
  render_app->world().init_resource<MaterialMeshPipelines>();
  render_app->world().init_resource<RenderMaterialInstances>();
  render_app->world().init_resource<material_bind_groups::MaterialBindGroupAllocators>();
  add_material_draw_commands(render_app->world());
  add_shadow_draw_commands(render_app->world());
  // The shadow specialization caches and the three shadow systems: the light keys are checked
  // before light preparation makes this frame's shadow views, the casters specialized after it and
  // queued with the meshes.
  render_app->world().init_resource<render::light::LightKeyCache>();
  render_app->world().init_resource<render::light::LightSpecializationTicks>();
  render_app->world().init_resource<render::light::SpecializedShadowMaterialPipelineCache>();
  // Grouping alone puts no order between the three systems. Their order comes from the sets they
  // are in and from the one explicit edge after `prepare_lights`.
  render_app->add_systems(
      kelvra_render::Render{},
      kelvra_ecs::group(into_configs(into_system<&render::light::check_views_lights_need_specialization>())
                            .in_set(RenderSystems(RenderSystems::PrepareAssets)),
                        into_configs(into_system<&render::light::specialize_shadows>())
                            .in_set(RenderSystems(RenderSystems::ManageViews))
                            .after(kelvra_ecs::system_type_set<&render::light::prepare_lights>()),
                        into_configs(into_system<&render::light::queue_shadows>())
                            .in_set(RenderSystems(RenderSystems::QueueMeshes))));
  // `specialize_material_meshes` borrows the `MaterialPipeline` resource each frame, so it has to
  // be inserted once at render start-up, ahead of the first frame.
  render_app->add_systems(kelvra_render::RenderStartup{}, into_system<&init_material_pipeline>());
  // Specialization reads the prepared mesh's key bits and vertex layout, the collected mesh
  // instances and their flags. Each edge below makes one of these current first. If the motion
  // vector flags were set later, the previous-skin and previous-morph key bits would be taken from
  // old flags.
  render_app->add_systems(
      kelvra_render::Render{},
      into_configs(into_system<&specialize_material_meshes>())
          .in_set(RenderSystems(RenderSystems::PrepareMeshes))
          .after(kelvra_ecs::system_type_set<&kelvra_render::render_asset::prepare_assets<kelvra_render::mesh::RenderMesh>>())
          .after(kelvra_ecs::system_type_set<&kelvra_pbr::render::mesh::collect_meshes_for_gpu_building>())
          .after(kelvra_ecs::system_type_set<&kelvra_pbr::render::mesh::set_mesh_motion_vector_flags>()));
  // Queueing draws only entities that have an entry in the specialized pipeline cache, so it
  // belongs in a set that comes after specialization.
  render_app->add_systems(kelvra_render::Render{},
                          into_configs(into_system<&queue_material_meshes>())
                              .in_set(RenderSystems(RenderSystems::QueueMeshes)));
  // Chained because the bind group buffers are written from what the preparation step has just put
  // into the allocators.
  render_app->add_systems(kelvra_render::Render{},
                          kelvra_ecs::group(into_configs(into_system<&material_bind_groups::prepare_material_bind_groups>()),
                                            into_configs(into_system<&material_bind_groups::write_material_bind_group_buffers>()))
                              .chain()
                              .in_set(RenderSystems(RenderSystems::PrepareBindGroups)));
}

}  // namespace kelvra_pbr::material
