// The deferred lighting plugin: the lighting-pass id in both worlds, the shader, and with a render
// sub-app the pass's layout, pipelines and node.

#include "kelvra_pbr/deferred/deferred_lighting.hpp"
#include "kelvra_pbr/deferred/deferred_lighting_node.hpp"
#include "kelvra_pbr/graph.hpp"
#include "kelvra_pbr/renderer_plugins.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_core_pipeline/core_3d/graph.hpp>
#include <kelvra_ecs/schedule/schedule_config.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/extract_component.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/render_graph/app.hpp>
#include <kelvra_render/render_graph/view_node.hpp>
#include <kelvra_render/render_resource/pipeline_specializer.hpp>
#include <kelvra_render/shader_assets.hpp>

namespace kelvra_pbr::deferred {

// Works in two halves: the id component, its uniform and the shader are set up for any app, and
// the pass itself only where there is a render sub-app.
void DeferredPbrLightingPlugin::build(kelvra_app::App& app) {
  using kelvra_ecs::into_configs;
  using kelvra_ecs::into_system;
  using kelvra_render::RenderSystems;

  app.add_plugins(kelvra_render::extract_component::ExtractComponentPlugin<PbrDeferredLightingDepthId>(false));
  // Supplies the uniform buffer of ids and each view's index into it, both of which the lighting
  // node needs before it draws.
  app.add_plugins(kelvra_render::extract_component::UniformComponentPlugin<PbrDeferredLightingDepthId>());
  app.add_systems(kelvra_app::PostUpdate{}, into_system<&insert_deferred_lighting_pass_id_component>());
  kelvra_render::embed_shader(app, SHADER_NAMESPACE, SHADER_FILE, deferred_lighting_shader_source());

  kelvra_app::SubApp* render_app = app.get_sub_app_mut(kelvra_render::RenderApp{});
  // Without a render sub-app the main-world half above stays in place and the rest is skipped.
  if (render_app == nullptr) return;

  render_app->world().init_resource<kelvra_render::render_resource::SpecializedRenderPipelines<DeferredLightingLayout>>();
  // The node and the pipeline preparation depend on the layout resource, so it is made at render
  // startup, ahead of the per-frame systems.
  render_app->add_systems(kelvra_render::RenderStartup{}, into_system<&init_deferred_lighting_layout>());
  // Runs every frame in the Prepare set, so that views carry a pipeline id by the time the graph
  // runs the node.
  render_app->add_systems(kelvra_render::Render{}, into_configs(into_system<&prepare_deferred_lighting_pipelines>())
                                                       .in_set(RenderSystems(RenderSystems::Prepare)));

  using kelvra_core_pipeline::core_3d::graph::Core3d;
  using kelvra_core_pipeline::core_3d::graph::Node3d;
  using Ext = kelvra_render::render_graph::RenderGraphExt;
  Ext::add_render_graph_node<kelvra_render::render_graph::ViewNodeRunner<DeferredOpaquePass3dPbrLightingNode>>(
      *render_app, Core3d{}, graph::NodePbr(graph::NodePbr::DeferredLightingPass));
  // The edges chain the three nodes in the order given: lighting comes after the start of the main
  // pass and before the opaque pass, which then draws onto an already lit target.
  Ext::add_render_graph_edges(*render_app, Core3d{}, Node3d(Node3d::StartMainPass),
                              graph::NodePbr(graph::NodePbr::DeferredLightingPass), Node3d(Node3d::MainOpaquePass));
}

}  // namespace kelvra_pbr::deferred
