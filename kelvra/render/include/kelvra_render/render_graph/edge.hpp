#pragma once

#include <kelvra_ecs/label/label.hpp>

#include <cstddef>
#include <string>
#include <variant>

namespace kelvra_render::render_graph {

using InternedRenderLabel = kelvra_ecs::Interned<kelvra_ecs::RenderLabel>;

// Output slot `output_index` of the output node feeds input slot
// `input_index` of the input node; the output node runs first.
struct SlotEdge {
  InternedRenderLabel input_node;
  std::size_t input_index;
  InternedRenderLabel output_node;
  std::size_t output_index;

  friend bool operator==(const SlotEdge&, const SlotEdge&) = default;
};

// Orders two nodes only: the output node runs before the input node.
struct NodeEdge {
  InternedRenderLabel input_node;
  InternedRenderLabel output_node;

  friend bool operator==(const NodeEdge&, const NodeEdge&) = default;
};

// A dependency between two nodes of a graph. Equal edges are the same kind
// with equal labels (by interned identity) and equal indices.
class Edge {
 public:
  Edge(SlotEdge edge) : value_(edge) {}  // NOLINT: an edge of either kind is an Edge
  Edge(NodeEdge edge) : value_(edge) {}  // NOLINT

  [[nodiscard]] bool is_slot_edge() const noexcept { return std::holds_alternative<SlotEdge>(value_); }
  [[nodiscard]] const SlotEdge* as_slot_edge() const noexcept { return std::get_if<SlotEdge>(&value_); }
  [[nodiscard]] const NodeEdge* as_node_edge() const noexcept { return std::get_if<NodeEdge>(&value_); }

  [[nodiscard]] InternedRenderLabel get_input_node() const noexcept {
    return std::visit([](const auto& edge) { return edge.input_node; }, value_);
  }
  [[nodiscard]] InternedRenderLabel get_output_node() const noexcept {
    return std::visit([](const auto& edge) { return edge.output_node; }, value_);
  }

  // SlotEdge { input_node: B, input_index: 0, output_node: A, output_index: 1 }
  // or NodeEdge { input_node: B, output_node: A }.
  [[nodiscard]] std::string debug_text() const;

  friend bool operator==(const Edge&, const Edge&) = default;

 private:
  std::variant<SlotEdge, NodeEdge> value_;
};

}  // namespace kelvra_render::render_graph
