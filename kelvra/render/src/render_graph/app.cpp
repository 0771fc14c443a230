/*
 * Gives callers outside the graph code a way to extend the RenderGraph resource of an ECS world.
 * The World overloads look up the root graph, then the named sub graph in it, and forward the
 * nodes or edges there. The SubApp overloads unwrap the app's world and call those. A missing root
 * graph panics, while a missing sub graph only logs a warning and leaves the graph as it was, so
 * sub graphs have to be added before their nodes and edges.
 */
#include "kelvra_render/render_graph/app.hpp"

#include <kelvra_app/sub_app.hpp>
#include <platform/base/panic.hpp>
#include <platform/log/log.hpp>

namespace kelvra_render::render_graph {

namespace app_detail {

constexpr std::string_view LOG_TARGET = "kelvra_render::render_graph::app";

// The reference points into the world's resource. `helper` only goes into the panic text, so that
// the message names the call that failed.
RenderGraph& root_graph(kelvra_ecs::World& world, std::string_view helper) {
  RenderGraph* graph = world.get_resource_mut<RenderGraph>();
  if (graph == nullptr) {
    platform::base::panic(
        fmt::format("RenderGraph not found. Make sure you are using {} on the RenderApp", helper));
  }
  return *graph;
}

}  // namespace app_detail

void app_detail::add_render_graph_node_boxed(kelvra_ecs::World& world, InternedRenderSubGraph sub_graph,
                                             InternedRenderLabel node_label, std::string_view type_name,
                                             std::unique_ptr<Node> node) {
  RenderGraph& root = app_detail::root_graph(world, "add_render_graph_node");
  // Only direct children of the root graph are searched; a sub graph nested in another one is not
  // found here.
  if (RenderGraph* graph = root.get_sub_graph_mut(sub_graph)) {
    graph->add_node_boxed(node_label, type_name, std::move(node));
  } else {
    platform::log::warn(app_detail::LOG_TARGET,
                        "Tried adding a render graph node to {} but the sub graph doesn't exist", sub_graph);
  }
}

kelvra_ecs::World& RenderGraphExt::add_render_graph_edges(kelvra_ecs::World& world,
                                                          const RenderSubGraph& sub_graph,
                                                          std::span<const InternedRenderLabel> labels) {
  const InternedRenderSubGraph interned = sub_graph.intern();
  RenderGraph& root = app_detail::root_graph(world, "add_render_graph_edges");
  if (RenderGraph* graph = root.get_sub_graph_mut(interned)) {
    // The labels form a chain: A, B, C adds A to B and B to C. A label with no node in this sub
    // graph panics there, unlike the missing sub graph below.
    graph->add_node_edges(labels);
  } else {
    platform::log::warn(app_detail::LOG_TARGET,
                        "Tried adding render graph edges to {} but the sub graph doesn't exist", interned);
  }
  return world;
}

kelvra_app::SubApp& RenderGraphExt::add_render_graph_edges(kelvra_app::SubApp& app,
                                                           const RenderSubGraph& sub_graph,
                                                           std::span<const InternedRenderLabel> labels) {
  add_render_graph_edges(app.world(), sub_graph, labels);
  return app;
}

kelvra_ecs::World& RenderGraphExt::add_render_sub_graph(kelvra_ecs::World& world,
                                                        const RenderSubGraph& sub_graph) {
  // An existing sub graph under the same label is replaced by an empty one, which drops its nodes
  // and edges.
  app_detail::root_graph(world, "add_render_sub_graph").add_sub_graph(sub_graph, RenderGraph());
  return world;
}

kelvra_app::SubApp& RenderGraphExt::add_render_sub_graph(kelvra_app::SubApp& app,
                                                         const RenderSubGraph& sub_graph) {
  add_render_sub_graph(app.world(), sub_graph);
  return app;
}

kelvra_ecs::World& RenderGraphExt::world_of(kelvra_app::SubApp& app) { return app.world(); }

}  // namespace kelvra_render::render_graph
