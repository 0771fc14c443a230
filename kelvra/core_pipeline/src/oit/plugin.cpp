// The order-independent transparency plugin: the layer storage library, the settings extraction,
// the resolve plugin, the camera checks, the layer buffers and the resolve node's place in `Core3d`.

#include "kelvra_core_pipeline/oit/plugin.hpp"

#include <string_view>
#include <utility>

#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_asset/handle.hpp>
#include <kelvra_ecs/schedule/schedule_config.hpp>
#include <kelvra_render/extract_component.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/render_graph/app.hpp>
#include <kelvra_render/render_graph/runner.hpp>
#include <kelvra_render/shader_assets.hpp>

#include "kelvra_core_pipeline/core_3d/graph.hpp"
#include "kelvra_core_pipeline/oit/resolve.hpp"
#include "kelvra_core_pipeline/oit/settings.hpp"
#include "kelvra_core_pipeline/oit/shader_sources.hpp"
#include "kelvra_core_pipeline/oit/systems.hpp"

namespace kelvra_core_pipeline::oit {

namespace plugin_detail {

// Main-world resource: keeps the module `kelvra_core_pipeline::oit` loaded for the whole run, so that
// any shader can import it.
struct OitDrawShaderHandle {
  kelvra_asset::Handle<kelvra_shader::Shader> handle;
};

}  // namespace plugin_detail

void OrderIndependentTransparencyPlugin::build(kelvra_app::App& app) {
  using core_3d::graph::Core3d;
  using core_3d::graph::Node3d;
  using Ext = kelvra_render::render_graph::RenderGraphExt;

  app.world().insert_resource(plugin_detail::OitDrawShaderHandle{
      kelvra_render::embed_and_load_shader(app, "kelvra_core_pipeline::oit", "oit_draw.wgsl", oit_draw_shader_source())});

  app.add_plugins(kelvra_render::extract_component::ExtractComponentPlugin<OrderIndependentTransparencySettings>(false),
                  resolve::OitResolvePlugin{});
  app.add_systems(kelvra_app::Update{}, check_msaa_system());
  app.add_systems(kelvra_app::Last{}, configure_depth_texture_usages_system());

  kelvra_app::SubApp* render_app = app.get_sub_app_mut(kelvra_render::RenderApp{});
  if (render_app == nullptr) return;
  render_app->add_systems(kelvra_render::RenderStartup{}, init_oit_buffers_system());
  render_app->add_systems(kelvra_render::Render{}, prepare_oit_buffers_system().in_set(
                                                       kelvra_render::RenderSystems(kelvra_render::RenderSystems::PrepareResources)));

  resolve::add_oit_resolve_node(*render_app);
  Ext::add_render_graph_edges(*render_app, Core3d{}, Node3d(Node3d::MainTransparentPass), OitResolvePass{},
                              Node3d(Node3d::EndMainPass));
}

}  // namespace kelvra_core_pipeline::oit
