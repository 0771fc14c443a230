// The screen-space reflections plugin: its two shaders, kept loaded, the settings' extraction, and
// with a render sub-app the pass's resources, systems and graph node.

#include "kelvra_pbr/graph.hpp"
#include "kelvra_pbr/light_probe/render_view_light_probes.hpp"
#include "kelvra_pbr/renderer_plugins.hpp"
#include "kelvra_pbr/ssr.hpp"
#include "kelvra_pbr/ssr/node.hpp"
#include "kelvra_pbr/ssr/pipeline.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_asset/server.hpp>
#include <kelvra_core_pipeline/core_3d/graph.hpp>
#include <kelvra_core_pipeline/prepass/markers.hpp>
#include <kelvra_ecs/component/component.hpp>
#include <kelvra_ecs/schedule/schedule_config.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_light/probe.hpp>
#include <kelvra_render/extract_component.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/render_graph/app.hpp>
#include <kelvra_render/render_graph/runner.hpp>
#include <kelvra_render/render_graph/view_node.hpp>
#include <kelvra_render/render_resource/pipeline_specializer.hpp>
#include <kelvra_render/shader_assets.hpp>

#include <utility>

namespace kelvra_pbr::ssr {

// The pass depends on these two prepasses, so each is declared here as a requirement of the
// settings component instead of being left to whoever adds it.
void ScreenSpaceReflections::register_required_components(kelvra_ecs::RequiredComponentsRegistrar& registrar) {
  registrar.require<kelvra_core_pipeline::prepass::DepthPrepass>();
  registrar.require<kelvra_core_pipeline::prepass::DeferredPrepass>();
}

void ScreenSpaceReflectionsPlugin::build(kelvra_app::App& app) {
  using kelvra_ecs::into_configs;
  using kelvra_ecs::into_system;
  using kelvra_render::RenderSystems;

  // Both shaders are embedded and loaded before the render sub-app is looked up, so this part also
  // runs in an app that has none.
  auto ssr = kelvra_render::embed_and_load_shader(app, SHADER_NAMESPACE, SSR_SHADER_FILE, ssr_shader_source());
  auto raymarch =
      kelvra_render::embed_and_load_shader(app, SHADER_NAMESPACE, RAYMARCH_SHADER_FILE, raymarch_shader_source());
  // The handles are moved into a main-world resource, which makes them outlive this function.
  app.world().insert_resource(ScreenSpaceReflectionsShaders{std::move(ssr), std::move(raymarch)});

  app.add_plugins(kelvra_render::extract_component::ExtractComponentPlugin<ScreenSpaceReflections>());

  kelvra_app::SubApp* render_app = app.get_sub_app_mut(kelvra_render::RenderApp{});
  // Everything below touches the render world. Without a render sub-app the plugin ends here, with
  // the shaders and the settings' extraction in place.
  if (render_app == nullptr) return;

  kelvra_ecs::World& render_world = render_app->world();
  // Both resources are created while the plugin builds, so they exist before any of the systems
  // added below can run.
  render_world.init_resource<ScreenSpaceReflectionsBuffer>();
  render_world.init_resource<
      kelvra_render::render_resource::SpecializedRenderPipelines<ScreenSpaceReflectionsPipeline>>();

  // Startup work: the pipeline resource and the graph edges. The two systems are grouped with no
  // order stated between them, so neither may rely on the other having run.
  render_app->add_systems(
      kelvra_render::RenderStartup{},
      kelvra_ecs::group(into_configs(into_system<&init_screen_space_reflections_pipeline>()),
                        into_configs(into_system<&add_screen_space_reflections_render_graph_edges>())));
  // Pipelines are chosen in the Prepare set, while the settings are written in PrepareResources,
  // added separately below because each system belongs to a different set.
  render_app->add_systems(kelvra_render::Render{},
                          into_configs(into_system<&prepare_ssr_pipelines>()).in_set(RenderSystems(RenderSystems::Prepare)));
  render_app->add_systems(
      kelvra_render::Render{},
      into_configs(into_system<&prepare_ssr_settings>()).in_set(RenderSystems(RenderSystems::PrepareResources)));

  // This adds the node alone to the Core3d graph, under its label. Its edges are a separate step,
  // left to the startup system registered above, so the node has to be added while the plugin
  // builds.
  kelvra_render::render_graph::RenderGraphExt::add_render_graph_node<
      kelvra_render::render_graph::ViewNodeRunner<ScreenSpaceReflectionsNode>>(
      *render_app, kelvra_core_pipeline::core_3d::graph::Core3d{}, graph::NodePbr(graph::NodePbr::ScreenSpaceReflections));
}

}  // namespace kelvra_pbr::ssr
