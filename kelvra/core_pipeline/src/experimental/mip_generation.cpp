/*
 * Reserves two places for depth downsampling in the Core3d render graph, using empty nodes that do
 * no work themselves. The edges put the early place between the early and late prepasses, and the
 * late one inside main pass post-processing.
 */
#include "kelvra_core_pipeline/experimental/mip_generation.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/render_graph/app.hpp>
#include <kelvra_render/render_graph/runner.hpp>

#include "kelvra_core_pipeline/core_3d/graph.hpp"

namespace kelvra_core_pipeline::experimental::mip_generation {

void MipGenerationPlugin::build(kelvra_app::App& app) {
  using core_3d::graph::Core3d;
  using core_3d::graph::Node3d;
  using kelvra_render::render_graph::EmptyNode;
  using Ext = kelvra_render::render_graph::RenderGraphExt;
  kelvra_app::SubApp* render_app = app.get_sub_app_mut(kelvra_render::RenderApp{});
  // An app without a render sub-app has no graph to extend, so the plugin does nothing there.
  if (render_app == nullptr) return;
  // Edges refer to nodes by label, so both nodes are added before the chains below name them.
  Ext::add_render_graph_node<EmptyNode>(*render_app, Core3d{}, Node3d(Node3d::EarlyDownsampleDepth));
  Ext::add_render_graph_node<EmptyNode>(*render_app, Core3d{}, Node3d(Node3d::LateDownsampleDepth));
  // The first chain names the core chain's edge EarlyDeferredPrepass -> LatePrepass again; the graph
  // keeps the one it has.
  Ext::add_render_graph_edges(*render_app, Core3d{}, Node3d(Node3d::EarlyPrepass), Node3d(Node3d::EarlyDeferredPrepass),
                              Node3d(Node3d::EarlyDownsampleDepth), Node3d(Node3d::LatePrepass),
                              Node3d(Node3d::LateDeferredPrepass));
  // Each label is ordered before the next one, so these three labels make two edges.
  Ext::add_render_graph_edges(*render_app, Core3d{}, Node3d(Node3d::StartMainPassPostProcessing),
                              Node3d(Node3d::LateDownsampleDepth), Node3d(Node3d::EndMainPassPostProcessing));
}

}  // namespace kelvra_core_pipeline::experimental::mip_generation
