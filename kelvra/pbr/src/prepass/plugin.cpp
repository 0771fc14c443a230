/*
 * Installs the prepass: the shared systems, phases and previous-frame data once per app, then the
 * caches, draw commands and per-frame systems of the render app. In the render schedule, views are
 * checked for needed specialisation, material meshes are specialised and the meshes are queued,
 * each step in its own render set. A marker resource in the main world records that the shared
 * part is in place.
 */
#include "kelvra_pbr/prepass/plugin.hpp"

#include <kelvra_app/main_schedule.hpp>
#include <kelvra_core_pipeline/prepass/phase_items.hpp>
#include <kelvra_core_pipeline/prepass/previous_view.hpp>
#include <kelvra_ecs/schedule/schedule_config.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/render_phase/phase_plugins.hpp>

#include "kelvra_pbr/prepass/draw.hpp"
#include "kelvra_pbr/prepass/material_meshes.hpp"
#include "kelvra_pbr/prepass/previous_frame.hpp"
#include "kelvra_pbr/prepass/specialized_prepass_cache.hpp"
#include "kelvra_pbr/prepass/view_keys.hpp"
#include "kelvra_pbr/render/gpu_mesh_building.hpp"
#include "kelvra_pbr/render/mesh_extraction.hpp"
#include "kelvra_pbr/render/mesh_pipeline.hpp"

namespace kelvra_pbr::prepass {

void PrepassPlugin::build(kelvra_app::App& app) {
  using kelvra_render::render_phase::BinnedRenderPhasePlugin;
  // Read before the marker is inserted and kept in a local, because the render half below needs
  // the same answer. On a first build it is true in both places, on a second build false in both.
  // Asking the world again further down would find the marker just inserted and skip the render
  // half.
  const bool install_shared = !app.world().contains_resource<PrepassSystemsInstalled>();
  if (install_shared) {
    app.world().insert_resource(PrepassSystemsInstalled{});
    app.add_systems(kelvra_app::PreUpdate{}, previous_frame_update_systems());
    app.add_plugins(BinnedRenderPhasePlugin<kelvra_core_pipeline::prepass::Opaque3dPrepass, render::mesh::MeshPipeline>{},
                    BinnedRenderPhasePlugin<kelvra_core_pipeline::prepass::AlphaMask3dPrepass, render::mesh::MeshPipeline>{});
  }

  kelvra_app::SubApp* render_app = app.get_sub_app_mut(kelvra_render::RenderApp{});
  if (render_app == nullptr) return;

  if (install_shared) {
    render_app->world().init_resource<kelvra_core_pipeline::prepass::PreviousViewUniforms>();
    render_app->add_systems(kelvra_render::ExtractSchedule{}, extract_camera_previous_view_data_system());
    render_app->add_systems(kelvra_render::Render{},
                            prepare_previous_view_uniforms_system().in_set(
                                kelvra_render::RenderSystems(kelvra_render::RenderSystems::PrepareResources)));
  }

  kelvra_ecs::World& render_world = render_app->world();
  render_world.init_resource<ViewPrepassSpecializationTicks>();
  render_world.init_resource<ViewKeyPrepassCache>();
  render_world.init_resource<SpecializedPrepassMaterialPipelineCache>();
  add_prepass_draw_commands(render_world);

  using kelvra_ecs::into_configs;
  using kelvra_ecs::into_system;
  using kelvra_ecs::system_type_set;
  using kelvra_render::RenderSystems;
  render_app->add_systems(kelvra_render::Render{}, into_configs(into_system<&check_prepass_views_need_specialization>())
                                                       .in_set(RenderSystems(RenderSystems::PrepareAssets)));
  // Waits for the prepared render meshes, the mesh collection and the motion vector flags, so that
  // it works on this frame's state; run earlier, it could specialise a mesh from outdated data.
  render_app->add_systems(
      kelvra_render::Render{},
      into_configs(into_system<&specialize_prepass_material_meshes>())
          .in_set(RenderSystems(RenderSystems::PrepareMeshes))
          .after(system_type_set<&kelvra_render::render_asset::prepare_assets<kelvra_render::mesh::RenderMesh>>())
          .after(system_type_set<&render::mesh::collect_meshes_for_gpu_building>())
          .after(system_type_set<&render::mesh::set_mesh_motion_vector_flags>()));
  render_app->add_systems(kelvra_render::Render{}, into_configs(into_system<&queue_prepass_material_meshes>())
                                                       .in_set(RenderSystems(RenderSystems::QueueMeshes)));
}

}  // namespace kelvra_pbr::prepass
