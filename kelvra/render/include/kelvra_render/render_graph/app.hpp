#pragma once

#include "kelvra_render/render_graph/graph.hpp"

#include <kelvra_ecs/world/world.hpp>

#include <concepts>
#include <memory>
#include <span>
#include <string_view>
#include <type_traits>

namespace kelvra_app {
class SubApp;
}  // namespace kelvra_app

namespace kelvra_render::render_graph {

// A node type that builds itself from the render world, or by value.
template <class T>
concept NodeFromWorld = std::is_base_of_v<Node, T> &&
    (kelvra_ecs::FromWorld<T> || std::default_initializable<T>);

// Helpers with which plugins fill the render world's graph. Each returns
// the world (or sub-app) it was given, for chaining.
namespace app_detail {
void add_render_graph_node_boxed(kelvra_ecs::World& world, InternedRenderSubGraph sub_graph,
                                 InternedRenderLabel node_label, std::string_view type_name,
                                 std::unique_ptr<Node> node);
}  // namespace app_detail

struct RenderGraphExt {
  // Adds a node of type T, built from the render world, under `node_label`
  // to the sub-graph `sub_graph`. A missing sub-graph drops the node with a
  // warning; a world without a RenderGraph stops the program.
  template <NodeFromWorld T>
  static kelvra_ecs::World& add_render_graph_node(kelvra_ecs::World& world, const RenderSubGraph& sub_graph,
                                                  const RenderLabel& node_label) {
    const InternedRenderSubGraph interned = sub_graph.intern();
    std::unique_ptr<Node> node;
    if constexpr (kelvra_ecs::FromWorld<T>) {
      node = std::make_unique<T>(T::from_world(world));
    } else {
      node = std::make_unique<T>();
    }
    app_detail::add_render_graph_node_boxed(world, interned, node_label.intern(),
                                            kelvra_ecs::full_type_name<T>(), std::move(node));
    return world;
  }
  template <NodeFromWorld T>
  static kelvra_app::SubApp& add_render_graph_node(kelvra_app::SubApp& app, const RenderSubGraph& sub_graph,
                                                   const RenderLabel& node_label) {
    add_render_graph_node<T>(world_of(app), sub_graph, node_label);
    return app;
  }

  // Adds node edges along `labels` to the sub-graph `sub_graph`. A missing
  // sub-graph is a warning; a world without a RenderGraph stops the program.
  static kelvra_ecs::World& add_render_graph_edges(kelvra_ecs::World& world, const RenderSubGraph& sub_graph,
                                                   std::span<const InternedRenderLabel> labels);
  static kelvra_app::SubApp& add_render_graph_edges(kelvra_app::SubApp& app, const RenderSubGraph& sub_graph,
                                                    std::span<const InternedRenderLabel> labels);
  // The same with the labels given one by one:
  //   add_render_graph_edges(app, MyGraph{}, MyNodes(MyNodes::Prepass), MyNodes(MyNodes::Main));
  template <class Receiver, class... L>
  requires(sizeof...(L) >= 2 &&
           (std::is_base_of_v<RenderLabel, std::remove_cvref_t<L>> &&
            ...)) static Receiver& add_render_graph_edges(Receiver& receiver, const RenderSubGraph& sub_graph,
                                                          const L&... labels) {
    const InternedRenderLabel interned[] = {labels.intern()...};
    return add_render_graph_edges(receiver, sub_graph, std::span<const InternedRenderLabel>(interned));
  }

  // Adds an empty sub-graph under `sub_graph` to the root graph; a world
  // without a RenderGraph stops the program.
  static kelvra_ecs::World& add_render_sub_graph(kelvra_ecs::World& world, const RenderSubGraph& sub_graph);
  static kelvra_app::SubApp& add_render_sub_graph(kelvra_app::SubApp& app, const RenderSubGraph& sub_graph);

 private:
  static kelvra_ecs::World& world_of(kelvra_app::SubApp& app);
};

}  // namespace kelvra_render::render_graph
