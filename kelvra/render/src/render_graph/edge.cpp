/*
 * Renders an edge as text for error output, with the slot indices included for slot edges.
 */
#include "kelvra_render/render_graph/edge.hpp"

#include <fmt/format.h>

namespace kelvra_render::render_graph {

std::string Edge::debug_text() const {
  if (const SlotEdge* edge = as_slot_edge()) {
    return fmt::format("SlotEdge {{ input_node: {}, input_index: {}, output_node: {}, output_index: {} }}",
                       edge->input_node, edge->input_index, edge->output_node, edge->output_index);
  }
  // An edge that is not a slot edge is a node edge, so the pointer is not null here.
  const NodeEdge& edge = *as_node_edge();
  return fmt::format("NodeEdge {{ input_node: {}, output_node: {} }}", edge.input_node, edge.output_node);
}

}  // namespace kelvra_render::render_graph
