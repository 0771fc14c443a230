#pragma once

#include "kelvra_render/render_graph/edge.hpp"
#include "kelvra_render/render_graph/node.hpp"
#include "kelvra_render/render_graph/render_graph_error.hpp"

#include <kelvra_ecs/label/label.hpp>
#include <kelvra_ecs/type_name.hpp>
#include <platform/base/expected.hpp>
#include <platform/base/hash.hpp>

#include <initializer_list>
#include <memory>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace kelvra_render::render_graph {

using RenderSubGraph = kelvra_ecs::RenderSubGraph;
using InternedRenderSubGraph = kelvra_ecs::Interned<kelvra_ecs::RenderSubGraph>;
template <class Self>
using RenderSubGraphBase = kelvra_ecs::RenderSubGraphBase<Self>;
template <class Self>
using RenderSubGraphEnumBase = kelvra_ecs::RenderSubGraphEnumBase<Self>;

// The label of a graph's input node, which receives the values passed to a
// sub-graph run.
struct GraphInput : RenderLabelBase<GraphInput> {
  static constexpr std::string_view NAME = "GraphInput";
};

// An edge of a node together with the state of the node at its other end.
struct NodeEdgeView {
  const Edge* edge;
  const NodeState* node;
};

// A directed acyclic graph of nodes with named sub-graphs, each a graph of
// its own. Built while the app is set up; afterwards only updated and run.
class RenderGraph {
 public:
  using NodeMap = platform::base::HashMap<InternedRenderLabel, NodeState>;
  using SubGraphMap = platform::base::HashMap<InternedRenderSubGraph, std::unique_ptr<RenderGraph>>;

  RenderGraph() = default;
  RenderGraph(RenderGraph&&) noexcept = default;
  RenderGraph& operator=(RenderGraph&&) noexcept = default;
  ~RenderGraph();

  // Adds `node` under `label`, replacing (and dropping) a node already there
  // together with its edge lists; edges that other nodes hold towards the
  // label stay.
  template <class T>
  requires std::is_base_of_v<Node, std::remove_cvref_t<T>>
  void add_node(const RenderLabel& label, T&& node) {
    using N = std::remove_cvref_t<T>;
    add_node_boxed(label.intern(), kelvra_ecs::full_type_name<N>(),
                   std::make_unique<N>(std::forward<T>(node)));
  }
  // The type-erased core of add_node.
  void add_node_boxed(InternedRenderLabel label, std::string_view type_name, std::unique_ptr<Node> node);

  // Adds a node edge between each consecutive pair of labels, the earlier one
  // running first. Edges already present are skipped; any other error stops
  // the program with the error's message.
  void add_node_edges(std::span<const InternedRenderLabel> labels);
  template <class... L>
  requires(sizeof...(L) >= 2 && (std::is_base_of_v<RenderLabel, std::remove_cvref_t<L>> &&
                                 ...)) void add_node_edges(const L&... labels) {
    const InternedRenderLabel interned[] = {labels.intern()...};
    add_node_edges(std::span<const InternedRenderLabel>(interned));
  }

  // Adds a node edge: `output_node` runs before `input_node`. A failure
  // leaves the graph as it was.
  platform::base::Expected<void, RenderGraphError> try_add_node_edge(InternedRenderLabel output_node,
                                                                     InternedRenderLabel input_node);
  platform::base::Expected<void, RenderGraphError> try_add_node_edge(const RenderLabel& output_node,
                                                                     const RenderLabel& input_node) {
    return try_add_node_edge(output_node.intern(), input_node.intern());
  }
  // As try_add_node_edge, stopping the program with the error's debug text.
  void add_node_edge(const RenderLabel& output_node, const RenderLabel& input_node);

  // Adds `graph` under `label`, replacing (and dropping) a graph already there.
  void add_sub_graph(const RenderSubGraph& label, RenderGraph graph);

  [[nodiscard]] const RenderGraph* get_sub_graph(const RenderSubGraph& label) const;
  [[nodiscard]] RenderGraph* get_sub_graph_mut(const RenderSubGraph& label);
  [[nodiscard]] const RenderGraph* get_sub_graph(InternedRenderSubGraph label) const;
  [[nodiscard]] RenderGraph* get_sub_graph_mut(InternedRenderSubGraph label);
  // As get_sub_graph_mut, stopping the program with "Subgraph {label:?} not
  // found" when there is none.
  [[nodiscard]] RenderGraph& sub_graph_mut(const RenderSubGraph& label);

  // The node under `label`, or InvalidNode with the label.
  [[nodiscard]] platform::base::Expected<const NodeState*, RenderGraphError> get_node_state(
      InternedRenderLabel label) const;
  [[nodiscard]] platform::base::Expected<NodeState*, RenderGraphError> get_node_state_mut(
      InternedRenderLabel label);
  [[nodiscard]] platform::base::Expected<const NodeState*, RenderGraphError> get_node_state(
      const RenderLabel& label) const {
    return get_node_state(label.intern());
  }
  [[nodiscard]] platform::base::Expected<NodeState*, RenderGraphError> get_node_state_mut(
      const RenderLabel& label) {
    return get_node_state_mut(label.intern());
  }

  // Whether `edge` may be added (MustNotExist) or is recorded as a valid edge
  // (MustExist).
  [[nodiscard]] platform::base::Expected<void, RenderGraphError> validate_edge(
      const Edge& edge, EdgeExpectation expectation) const;
  // True when both of the edge's nodes exist and record it.
  [[nodiscard]] bool has_edge(const Edge& edge) const;

  // The edges into (out of) the node under `label`, in the order they were
  // added, each with the node at its other end. InvalidNode when the graph
  // has no such node; an edge whose other node is missing stops the program.
  [[nodiscard]] platform::base::Expected<std::vector<NodeEdgeView>, RenderGraphError> iter_node_inputs(
      InternedRenderLabel label) const;
  [[nodiscard]] platform::base::Expected<std::vector<NodeEdgeView>, RenderGraphError> iter_node_outputs(
      InternedRenderLabel label) const;

  // Updates every node with the world, then every sub-graph in turn.
  void update(kelvra_ecs::World& world);

  [[nodiscard]] const NodeMap& nodes() const noexcept { return nodes_; }
  [[nodiscard]] const SubGraphMap& sub_graphs() const noexcept { return sub_graphs_; }

 private:
  NodeMap nodes_;
  // Boxed so that a sub-graph stays where it is while others are added.
  SubGraphMap sub_graphs_;
};

}  // namespace kelvra_render::render_graph
