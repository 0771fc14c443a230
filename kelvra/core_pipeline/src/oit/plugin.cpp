#include "kelvra_core_pipeline/oit/plugin.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/render_graph/app.hpp>
#include <kelvra_render/render_graph/runner.hpp>

#include "kelvra_core_pipeline/core_3d/graph.hpp"

namespace kelvra_core_pipeline::oit {

void OrderIndependentTransparencyPlugin::build(kelvra_app::App& app) {
  using core_3d::graph::Core3d;
  using core_3d::graph::Node3d;
  using Ext = kelvra_render::render_graph::RenderGraphExt;
  kelvra_app::SubApp* render_app = app.get_sub_app_mut(kelvra_render::RenderApp{});
  if (render_app == nullptr) return;
  Ext::add_render_graph_node<kelvra_render::render_graph::EmptyNode>(*render_app, Core3d{}, OitResolvePass{});
  Ext::add_render_graph_edges(*render_app, Core3d{}, Node3d(Node3d::MainTransparentPass), OitResolvePass{},
                              Node3d(Node3d::EndMainPass));
}

}  // namespace kelvra_core_pipeline::oit
