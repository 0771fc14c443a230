// The volumetric fog plugin: the embedded shader, the two hull meshes, the fog volumes' render
// twins and, with a render sub-app, the pass's resources, systems and graph node.

#include "kelvra_pbr/graph.hpp"
#include "kelvra_pbr/renderer_plugins.hpp"
#include "kelvra_pbr/volumetric_fog.hpp"
#include "kelvra_pbr/volumetric_fog/node.hpp"
#include "kelvra_pbr/volumetric_fog/pipeline.hpp"
#include "kelvra_pbr/volumetric_fog/render.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_asset/assets.hpp>
#include <kelvra_asset/server.hpp>
#include <kelvra_core_pipeline/core_3d/graph.hpp>
#include <kelvra_core_pipeline/core_3d/view_textures.hpp>
#include <kelvra_ecs/schedule/schedule_config.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_light/volumetric.hpp>
#include <kelvra_mesh/mesh.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/render_graph/app.hpp>
#include <kelvra_render/render_graph/view_node.hpp>
#include <kelvra_render/render_resource/pipeline_specializer.hpp>
#include <kelvra_render/shader_assets.hpp>
#include <kelvra_render/sync_component.hpp>

#include <utility>

namespace kelvra_pbr::volumetric_fog {

// Work splits at the check for a render sub-app. The shader, the hull meshes and the volume
// syncing are set up on the main app in every case; the resources, systems and graph node after it
// go to the render world alone.
void VolumetricFogPlugin::build(kelvra_app::App& app) {
  using kelvra_core_pipeline::core_3d::graph::Core3d;
  using kelvra_core_pipeline::core_3d::graph::Node3d;
  using kelvra_ecs::into_configs;
  using kelvra_ecs::into_system;
  using kelvra_render::RenderSystems;
  namespace rg = kelvra_render::render_graph;

  // Loaded by the pipeline at render start-up, under the path it asks for.
  kelvra_render::embed_shader(app, SHADER_NAMESPACE, SHADER_FILE, volumetric_fog_shader_source());

  // The hulls go into the main world's mesh assets, so this resource has to be in the world before
  // the plugin is built.
  auto& meshes = app.world().resource_mut<kelvra_asset::Assets<kelvra_mesh::Mesh>>();
  // Both handles stay in locals until the render world takes them over, because they are what
  // keeps the meshes alive.
  kelvra_asset::Handle<kelvra_mesh::Mesh> plane_mesh = meshes.add(plane_hull_mesh());
  kelvra_asset::Handle<kelvra_mesh::Mesh> cube_mesh = meshes.add(cube_hull_mesh());

  // Added ahead of the early return, so it applies to an app without rendering too.
  app.add_plugins(kelvra_render::sync_component::SyncComponentPlugin<kelvra_light::FogVolume>());

  // Without a render sub-app the handles go, and the meshes with them.
  kelvra_app::SubApp* render_app = app.get_sub_app_mut(kelvra_render::RenderApp{});
  if (render_app == nullptr) return;

  kelvra_ecs::World& render_world = render_app->world();
  // From here the render world owns the two handles, and the hull meshes last as long as this
  // resource.
  render_world.insert_resource(FogAssets{std::move(plane_mesh), std::move(cube_mesh)});
  render_world
      .init_resource<kelvra_render::render_resource::SpecializedRenderPipelines<VolumetricFogPipeline>>();
  // Has to exist before the Prepare systems run, since the uniform system takes it as a mutable
  // resource and writes each frame's records into it.
  render_world.init_resource<VolumetricFogUniformBuffer>();

  // The pipeline is set up in the start-up schedule, apart from the per-frame work, and finds the
  // shader already embedded above.
  render_app->add_systems(kelvra_render::RenderStartup{},
                          into_configs(into_system<&init_volumetric_fog_pipeline>()));
  // Extraction fills the render world with the views and volumes that the Prepare systems below
  // then work on.
  render_app->add_systems(kelvra_render::ExtractSchedule{},
                          into_configs(into_system<&extract_volumetric_fog>()));
  // The depth textures are made sampleable before the 3D depth textures are created.
  render_app->add_systems(
      kelvra_render::Render{},
      kelvra_ecs::group(into_configs(into_system<&prepare_volumetric_fog_pipelines>())
                            .in_set(RenderSystems(RenderSystems::Prepare)),
                        into_configs(into_system<&prepare_volumetric_fog_uniforms>())
                            .in_set(RenderSystems(RenderSystems::Prepare)),
                        into_configs(into_system<&prepare_view_depth_textures_for_volumetric_fog>())
                            .in_set(RenderSystems(RenderSystems::Prepare))
                            .before(kelvra_ecs::system_type_set<
                                    &kelvra_core_pipeline::core_3d::prepare_core_3d_depth_textures>())));

  // The node is added first, because the edges below refer to it by its label.
  rg::RenderGraphExt::add_render_graph_node<rg::ViewNodeRunner<render::VolumetricFogNode>>(
      *render_app, Core3d{}, graph::NodePbr(graph::NodePbr::VolumetricFog));
  // The chain of edges puts the fog after the main pass has ended and before post-processing
  // starts, so post-processing works on an image that already contains the fog.
  rg::RenderGraphExt::add_render_graph_edges(*render_app, Core3d{}, Node3d(Node3d::EndMainPass),
                                             graph::NodePbr(graph::NodePbr::VolumetricFog),
                                             Node3d(Node3d::StartMainPassPostProcessing));
}

}  // namespace kelvra_pbr::volumetric_fog
