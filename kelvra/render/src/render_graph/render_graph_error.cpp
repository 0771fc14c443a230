/*
 * Formats graph errors in two ways: a readable sentence and a structured dump. Both visit the
 * variant in `value_` with one lambda for each kind of error. The dump carries details that the
 * sentence leaves out, such as the slot label or the edge. `add_node_edges` panics with the
 * sentence, while `add_node_edge` panics with the dump.
 */
#include "kelvra_render/render_graph/render_graph_error.hpp"

#include <fmt/format.h>

namespace kelvra_render::render_graph {

namespace render_graph_error_detail {

// Merges several lambdas into one callable, so that overload resolution picks the one that matches
// the alternative held.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Deduces the lambda types from the initializer, since they cannot be written out by hand.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace render_graph_error_detail

std::string RenderGraphError::message() const {
  using E = RenderGraphError;
  // There is no catch-all lambda, so a new kind of error fails to compile until it is handled
  // here. The lambdas must all return the same type, which is why plain literals are wrapped in
  // std::string.
  return std::visit(
      render_graph_error_detail::Overloaded{
          [](const E::InvalidNode& e) { return fmt::format("node {} does not exist", e.label); },
          [](const E::InvalidOutputNodeSlot&) { return std::string("output node slot does not exist"); },
          [](const E::InvalidInputNodeSlot&) { return std::string("input node slot does not exist"); },
          [](const E::WrongNodeType&) { return std::string("node does not match the given type"); },
          [](const E::MismatchedNodeSlots& e) {
            // The arguments follow the order of the sentence, slot before node, and not the order
            // of the fields.
            return fmt::format(
                "attempted to connect output slot {} from node {} to incompatible input slot {} from node {}",
                e.output_slot, e.output_node, e.input_slot, e.input_node);
          },
          [](const E::EdgeAlreadyExists&) {
            return std::string("attempted to add an edge that already exists");
          },
          [](const E::EdgeDoesNotExist&) {
            // Edge validation also yields this error when an edge is expected to exist but is not
            // recorded on both of its nodes.
            return std::string("attempted to remove an edge that does not exist");
          },
          [](const E::UnconnectedNodeInputSlot& e) {
            return fmt::format("node {} has an unconnected input slot {}", e.node, e.input_slot);
          },
          [](const E::UnconnectedNodeOutputSlot& e) {
            return fmt::format("node {} has an unconnected output slot {}", e.node, e.output_slot);
          },
          [](const E::NodeInputSlotAlreadyOccupied& e) {
            return fmt::format("node {} input slot {} already occupied by {}", e.node, e.input_slot,
                               e.occupied_by_node);
          },
      },
      value_);
}

std::string RenderGraphError::debug_text() const {
  using E = RenderGraphError;
  return std::visit(
      render_graph_error_detail::Overloaded{
          [](const E::InvalidNode& e) { return fmt::format("InvalidNode({})", e.label); },
          [](const E::InvalidOutputNodeSlot& e) {
            // A label holding index 3 gives InvalidOutputNodeSlot(Index(3)).
            return fmt::format("InvalidOutputNodeSlot({})", e.slot.debug_text());
          },
          [](const E::InvalidInputNodeSlot& e) {
            return fmt::format("InvalidInputNodeSlot({})", e.slot.debug_text());
          },
          [](const E::WrongNodeType&) { return std::string("WrongNodeType"); },
          [](const E::MismatchedNodeSlots& e) {
            // Doubled braces are how fmt writes a literal brace; the single ones are placeholders.
            return fmt::format(
                "MismatchedNodeSlots {{ output_node: {}, output_slot: {}, input_node: {}, input_slot: {} }}",
                e.output_node, e.output_slot, e.input_node, e.input_slot);
          },
          [](const E::EdgeAlreadyExists& e) {
            // The whole edge is nested in the text, so the log shows which two nodes were
            // involved.
            return fmt::format("EdgeAlreadyExists({})", e.edge.debug_text());
          },
          [](const E::EdgeDoesNotExist& e) {
            return fmt::format("EdgeDoesNotExist({})", e.edge.debug_text());
          },
          [](const E::UnconnectedNodeInputSlot& e) {
            return fmt::format("UnconnectedNodeInputSlot {{ node: {}, input_slot: {} }}", e.node,
                               e.input_slot);
          },
          [](const E::UnconnectedNodeOutputSlot& e) {
            return fmt::format("UnconnectedNodeOutputSlot {{ node: {}, output_slot: {} }}", e.node,
                               e.output_slot);
          },
          [](const E::NodeInputSlotAlreadyOccupied& e) {
            // `occupied_by_node` is the producer of the edge already in the slot, not the node
            // whose new edge was refused.
            return fmt::format(
                "NodeInputSlotAlreadyOccupied {{ node: {}, input_slot: {}, occupied_by_node: {} }}", e.node,
                e.input_slot, e.occupied_by_node);
          },
      },
      value_);
}

}  // namespace kelvra_render::render_graph
