/*
 * Stores the nodes and nested sub graphs of a render graph and keeps their edges consistent. Each
 * edge is recorded twice, as an output edge on the producing node and as an input edge on the
 * consuming node, and it counts as present only when both halves exist. Adding an edge therefore
 * validates first, then records each half and undoes the first if the second node is missing. The
 * runner follows the output edges to find successors and the input edges to gather values.
 */
#include "kelvra_render/render_graph/graph.hpp"

#include <platform/base/panic.hpp>

#include <fmt/format.h>

namespace kelvra_render::render_graph {

using platform::base::Expected;
using platform::base::Unexpected;

namespace graph_detail {

Unexpected<RenderGraphError> graph_error(RenderGraphError error) {
  return Unexpected<RenderGraphError>(std::move(error));
}

}  // namespace graph_detail

RenderGraph::~RenderGraph() = default;

void RenderGraph::add_node_boxed(InternedRenderLabel label, std::string_view type_name,
                                 std::unique_ptr<Node> node) {
  NodeState state(label, type_name, std::move(node));
  // A node already stored under this label is replaced and its own edge lists are lost. Its
  // neighbours keep their halves of the old edges, which no longer count as present until they are
  // added again.
  nodes_.insert_or_assign(label, std::move(state));
}

void RenderGraph::add_node_edges(std::span<const InternedRenderLabel> labels) {
  // Links each label to the one before it, so three labels give two edges, and an empty or
  // single-label list gives none.
  for (std::size_t i = 1; i < labels.size(); ++i) {
    auto added = try_add_node_edge(labels[i - 1], labels[i]);
    // An existing edge is accepted, so overlapping chains can be added by separate callers. Other
    // errors panic, and the edges added earlier in the chain stay.
    if (!added && added.error().kind() != RenderGraphError::Kind::EdgeAlreadyExists) {
      platform::base::panic(added.error().message());
    }
  }
}

Expected<void, RenderGraphError> RenderGraph::try_add_node_edge(InternedRenderLabel output_node,
                                                                InternedRenderLabel input_node) {
  // The parameters run from producer to consumer, while the edge lists its input node first; the
  // designated names keep the two from being swapped.
  const Edge edge = NodeEdge{.input_node = input_node, .output_node = output_node};
  // Only the presence of the edge is tested here for a node edge. Missing nodes are found by the
  // lookups below.
  if (auto valid = validate_edge(edge, EdgeExpectation::MustNotExist); !valid) return valid;

  // An edge may already be recorded on one of its nodes when the node at the
  // other end was replaced since (a replaced node starts with no edges).
  // Recording the missing half completes it instead of reporting an edge
  // that only one node knows of as already present.
  auto output_state = get_node_state_mut(output_node);
  if (!output_state) return graph_detail::graph_error(output_state.error());
  // Remembers whether this call recorded the half. A half that was there before must not be taken
  // back if the input node turns out to be missing.
  const bool added_output = (*output_state)->edges.add_output_edge(edge).has_value();

  // This lookup inserts nothing into the map, so `output_state` stays valid. Both point to the
  // same state when a node is linked to itself.
  auto input_state = get_node_state_mut(input_node);
  if (!input_state) {
    // Take back the half recorded above, so that a failed addition leaves
    // the graph as it was.
    if (added_output) (*output_state)->edges.remove_output_edge(edge);
    return graph_detail::graph_error(input_state.error());
  }
  // has_edge was false, so at most one half was recorded before.
  (void)(*input_state)->edges.add_input_edge(edge);
  return {};
}

void RenderGraph::add_node_edge(const RenderLabel& output_node, const RenderLabel& input_node) {
  auto added = try_add_node_edge(output_node, input_node);
  if (!added) platform::base::panic(added.error().debug_text());
}

void RenderGraph::add_sub_graph(const RenderSubGraph& label, RenderGraph graph) {
  // Replacing a sub graph destroys the old one, so pointers obtained from the getters for that
  // label become invalid. The graph sits behind a unique_ptr, so adding other labels does not move
  // it.
  sub_graphs_.insert_or_assign(label.intern(), std::make_unique<RenderGraph>(std::move(graph)));
}

const RenderGraph* RenderGraph::get_sub_graph(InternedRenderSubGraph label) const {
  const auto found = sub_graphs_.find(label);
  return found == sub_graphs_.end() ? nullptr : found->second.get();
}

RenderGraph* RenderGraph::get_sub_graph_mut(InternedRenderSubGraph label) {
  const auto found = sub_graphs_.find(label);
  return found == sub_graphs_.end() ? nullptr : found->second.get();
}

const RenderGraph* RenderGraph::get_sub_graph(const RenderSubGraph& label) const {
  return get_sub_graph(label.intern());
}

RenderGraph* RenderGraph::get_sub_graph_mut(const RenderSubGraph& label) {
  return get_sub_graph_mut(label.intern());
}

RenderGraph& RenderGraph::sub_graph_mut(const RenderSubGraph& label) {
  const InternedRenderSubGraph interned = label.intern();
  RenderGraph* graph = get_sub_graph_mut(interned);
  // For callers that cannot go on without the sub graph; `get_sub_graph_mut` returns null instead.
  if (graph == nullptr) platform::base::panic(fmt::format("Subgraph {} not found", interned));
  return *graph;
}

// The pointer refers to the entry in the node map. It must not be used after that node is
// replaced, since the entry then describes another node.
Expected<const NodeState*, RenderGraphError> RenderGraph::get_node_state(InternedRenderLabel label) const {
  const auto found = nodes_.find(label);
  if (found == nodes_.end()) return graph_detail::graph_error(RenderGraphError::InvalidNode{label});
  return &found->second;
}

Expected<NodeState*, RenderGraphError> RenderGraph::get_node_state_mut(InternedRenderLabel label) {
  const auto found = nodes_.find(label);
  if (found == nodes_.end()) return graph_detail::graph_error(RenderGraphError::InvalidNode{label});
  return &found->second;
}

Expected<void, RenderGraphError> RenderGraph::validate_edge(const Edge& edge,
                                                            EdgeExpectation expectation) const {
  // Presence is settled before the slots are looked at, so a repeated slot edge is reported as
  // already existing and not as an occupied input slot.
  const bool present = has_edge(edge);
  if (expectation == EdgeExpectation::MustNotExist && present) {
    return graph_detail::graph_error(RenderGraphError::EdgeAlreadyExists{edge});
  }
  if (expectation == EdgeExpectation::MustExist && !present) {
    return graph_detail::graph_error(RenderGraphError::EdgeDoesNotExist{edge});
  }
  const SlotEdge* slot_edge = edge.as_slot_edge();
  // A node edge's nodes are looked up when it is recorded.
  if (slot_edge == nullptr) return {};

  auto output_state = get_node_state(slot_edge->output_node);
  if (!output_state) return graph_detail::graph_error(output_state.error());
  auto input_state = get_node_state(slot_edge->input_node);
  if (!input_state) return graph_detail::graph_error(input_state.error());
  const NodeState& output = **output_state;
  const NodeState& input = **input_state;

  // Indices count from zero: a node with two output slots accepts 0 and 1, and index 2 is
  // rejected. Both range checks must come before the slot types are read below.
  if (slot_edge->output_index >= output.output_slots.size()) {
    return graph_detail::graph_error(
        RenderGraphError::InvalidOutputNodeSlot{SlotLabel::index(slot_edge->output_index)});
  }
  if (slot_edge->input_index >= input.input_slots.size()) {
    return graph_detail::graph_error(
        RenderGraphError::InvalidInputNodeSlot{SlotLabel::index(slot_edge->input_index)});
  }
  if (expectation == EdgeExpectation::MustNotExist) {
    // An input slot takes one edge at most, while an output slot may feed several. The test
    // applies only to new edges, because an existing edge would find itself as the occupant.
    if (const SlotEdge* occupant = input.edges.get_input_slot_edge(slot_edge->input_index)) {
      return graph_detail::graph_error(RenderGraphError::NodeInputSlotAlreadyOccupied{
          .node = slot_edge->input_node,
          .input_slot = slot_edge->input_index,
          .occupied_by_node = occupant->output_node,
      });
    }
  }
  if (output.output_slots[slot_edge->output_index].slot_type !=
      input.input_slots[slot_edge->input_index].slot_type) {
    return graph_detail::graph_error(RenderGraphError::MismatchedNodeSlots{
        .output_node = slot_edge->output_node,
        .output_slot = slot_edge->output_index,
        .input_node = slot_edge->input_node,
        .input_slot = slot_edge->input_index,
    });
  }
  return {};
}

bool RenderGraph::has_edge(const Edge& edge) const {
  const auto output = nodes_.find(edge.get_output_node());
  // One half alone does not count. After the consumer is replaced, the producer still lists the
  // edge but this returns false, which lets the edge be added again.
  if (output == nodes_.end() || !output->second.edges.has_output_edge(edge)) return false;
  const auto input = nodes_.find(edge.get_input_node());
  return input != nodes_.end() && input->second.edges.has_input_edge(edge);
}

namespace graph_detail {

// Shared by both directions: `inputs` selects the edge list and which end of each edge is the
// other node. The views hold pointers into the graph, so they are valid only while its edges and
// nodes stay unchanged.
Expected<std::vector<NodeEdgeView>, RenderGraphError> list_edges(const RenderGraph::NodeMap& nodes,
                                                                 InternedRenderLabel label, bool inputs) {
  const auto found = nodes.find(label);
  if (found == nodes.end()) return graph_detail::graph_error(RenderGraphError::InvalidNode{label});
  const std::vector<Edge>& edges =
      inputs ? found->second.edges.input_edges() : found->second.edges.output_edges();
  std::vector<NodeEdgeView> views;
  views.reserve(edges.size());
  for (const Edge& edge : edges) {
    const InternedRenderLabel other = inputs ? edge.get_output_node() : edge.get_input_node();
    const auto other_state = nodes.find(other);
    if (other_state == nodes.end()) {
      // The label asked for may be unknown and gives an error value, but an edge leading to a
      // missing node means the graph itself is inconsistent, so that panics.
      platform::base::panic(RenderGraphError(RenderGraphError::InvalidNode{other}).message());
    }
    views.push_back(NodeEdgeView{.edge = &edge, .node = &other_state->second});
  }
  return views;
}

}  // namespace graph_detail

Expected<std::vector<NodeEdgeView>, RenderGraphError> RenderGraph::iter_node_inputs(
    InternedRenderLabel label) const {
  return graph_detail::list_edges(nodes_, label, true);
}

Expected<std::vector<NodeEdgeView>, RenderGraphError> RenderGraph::iter_node_outputs(
    InternedRenderLabel label) const {
  return graph_detail::list_edges(nodes_, label, false);
}

void RenderGraph::update(kelvra_ecs::World& world) {
  // A node's `update` gets the world mutably, unlike `run`, so this is where nodes refresh cached
  // state before the graph runs. Nested graphs are updated recursively after the nodes of this
  // one.
  for (auto& [label, state] : nodes_) state.node->update(world);
  for (auto& [label, graph] : sub_graphs_) graph->update(world);
}

}  // namespace kelvra_render::render_graph
