/*
 * Holds the edge lists of a node and builds its stored state. The lists keep insertion order and
 * reject duplicates, and they know only their own node's half of an edge; RenderGraph keeps the
 * two halves in step.
 */
#include "kelvra_render/render_graph/node.hpp"

#include <algorithm>

namespace kelvra_render::render_graph {

// Does nothing by default, so only nodes that cache world state need to override it.
void Node::update(kelvra_ecs::World& /*world*/) {}

bool Edges::has_input_edge(const Edge& edge) const noexcept {
  return std::find(input_edges_.begin(), input_edges_.end(), edge) != input_edges_.end();
}

bool Edges::has_output_edge(const Edge& edge) const noexcept {
  return std::find(output_edges_.begin(), output_edges_.end(), edge) != output_edges_.end();
}

platform::base::Expected<void, RenderGraphError> Edges::add_input_edge(const Edge& edge) {
  if (has_input_edge(edge))
    return platform::base::Unexpected(RenderGraphError(RenderGraphError::EdgeAlreadyExists{edge}));
  input_edges_.push_back(edge);
  return {};
}

platform::base::Expected<void, RenderGraphError> Edges::add_output_edge(const Edge& edge) {
  if (has_output_edge(edge))
    return platform::base::Unexpected(RenderGraphError(RenderGraphError::EdgeAlreadyExists{edge}));
  output_edges_.push_back(edge);
  return {};
}

bool Edges::remove_output_edge(const Edge& edge) {
  const auto found = std::find(output_edges_.begin(), output_edges_.end(), edge);
  if (found == output_edges_.end()) return false;
  output_edges_.erase(found);
  return true;
}

// The first match is enough, as edge validation lets only one edge into an input slot.
const SlotEdge* Edges::get_input_slot_edge(std::size_t index) const noexcept {
  for (const Edge& edge : input_edges_) {
    const SlotEdge* slot = edge.as_slot_edge();
    if (slot != nullptr && slot->input_index == index) return slot;
  }
  return nullptr;
}

NodeState::NodeState(InternedRenderLabel label_, std::string_view type_name_, std::unique_ptr<Node> node_)
    : label(label_), type_name(type_name_), node(std::move(node_)), edges(label_) {
  // The slot lists are read once, through the member, because `node_` has already been moved from.
  // The node must not be null.
  input_slots = node->input();
  output_slots = node->output();
}

}  // namespace kelvra_render::render_graph
