/*
 * Represents a failed graph operation as one value that holds exactly one of several small payload
 * structs. A failing function can return a payload directly, because it converts to the error
 * type; the caller then branches on the kind or asks for a specific payload by type. The payloads
 * own copies of their labels, indices and edges, so an error does not refer back into the graph it
 * came from.
 */
#pragma once

#include "kelvra_render/render_graph/edge.hpp"
#include "kelvra_render/render_graph/node_slot.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace kelvra_render::render_graph {

// The error of editing and validating a render graph.
class RenderGraphError {
 public:
  // The enumerators count up from 0 and are matched to payloads purely by position. Adding or
  // moving one here without the same change in the variant makes kind() report the wrong failure
  // for the entries after it.
  enum class Kind : std::uint8_t {
    InvalidNode,
    InvalidOutputNodeSlot,
    InvalidInputNodeSlot,
    WrongNodeType,
    MismatchedNodeSlots,
    EdgeAlreadyExists,
    EdgeDoesNotExist,
    UnconnectedNodeInputSlot,
    UnconnectedNodeOutputSlot,
    NodeInputSlotAlreadyOccupied,
  };

  struct InvalidNode {
    InternedRenderLabel label;
    // Each payload needs its own equality, since comparing the variant compares the payloads
    // inside it.
    friend bool operator==(const InvalidNode&, const InvalidNode&) = default;
  };
  struct InvalidOutputNodeSlot {
    SlotLabel slot;
    friend bool operator==(const InvalidOutputNodeSlot&, const InvalidOutputNodeSlot&) = default;
  };
  struct InvalidInputNodeSlot {
    SlotLabel slot;
    friend bool operator==(const InvalidInputNodeSlot&, const InvalidInputNodeSlot&) = default;
  };
  struct WrongNodeType {
    friend bool operator==(const WrongNodeType&, const WrongNodeType&) = default;
  };
  struct MismatchedNodeSlots {
    InternedRenderLabel output_node;
    std::size_t output_slot;
    InternedRenderLabel input_node;
    std::size_t input_slot;
    friend bool operator==(const MismatchedNodeSlots&, const MismatchedNodeSlots&) = default;
  };
  // Holds a slot edge or a node edge alike.
  struct EdgeAlreadyExists {
    Edge edge;
    friend bool operator==(const EdgeAlreadyExists&, const EdgeAlreadyExists&) = default;
  };
  struct EdgeDoesNotExist {
    Edge edge;
    friend bool operator==(const EdgeDoesNotExist&, const EdgeDoesNotExist&) = default;
  };
  struct UnconnectedNodeInputSlot {
    InternedRenderLabel node;
    std::size_t input_slot;
    friend bool operator==(const UnconnectedNodeInputSlot&, const UnconnectedNodeInputSlot&) = default;
  };
  struct UnconnectedNodeOutputSlot {
    InternedRenderLabel node;
    std::size_t output_slot;
    friend bool operator==(const UnconnectedNodeOutputSlot&, const UnconnectedNodeOutputSlot&) = default;
  };
  struct NodeInputSlotAlreadyOccupied {
    InternedRenderLabel node;
    std::size_t input_slot;
    InternedRenderLabel occupied_by_node;
    friend bool operator==(const NodeInputSlotAlreadyOccupied&,
                           const NodeInputSlotAlreadyOccupied&) = default;
  };

  // Alternatives in the order of Kind.
  using Value =
      std::variant<InvalidNode, InvalidOutputNodeSlot, InvalidInputNodeSlot, WrongNodeType,
                   MismatchedNodeSlots, EdgeAlreadyExists, EdgeDoesNotExist, UnconnectedNodeInputSlot,
                   UnconnectedNodeOutputSlot, NodeInputSlotAlreadyOccupied>;

  // The constraint also keeps copying intact: for a non-const RenderGraphError this template would
  // otherwise match better than the copy constructor.
  template <class V>
  requires std::is_constructible_v<Value, V&&> RenderGraphError(V&& value)
      : value_(std::forward<V>(value)) {}  // NOLINT: each variant is an error

  // An InvalidInputNodeSlot sits at index 2 of the variant, which casts to the enumerator with
  // value 2.
  [[nodiscard]] Kind kind() const noexcept { return static_cast<Kind>(value_.index()); }
  [[nodiscard]] const Value& value() const noexcept { return value_; }
  template <class V>
  [[nodiscard]] const V* get_if() const noexcept {
    // Null when another payload is held; otherwise the pointer is into this error and must not
    // outlive it.
    return std::get_if<V>(&value_);
  }

  // The display text, for example "node A does not exist".
  [[nodiscard]] std::string message() const;
  // The variant name and its fields: InvalidNode(A),
  // MismatchedNodeSlots { output_node: A, output_slot: 0, ... }.
  [[nodiscard]] std::string debug_text() const;

  // The payload type counts too: EdgeAlreadyExists and EdgeDoesNotExist with the same edge are
  // unequal.
  friend bool operator==(const RenderGraphError&, const RenderGraphError&) = default;

 private:
  Value value_;
};

// What edge validation expects of the edge's presence.
enum class EdgeExpectation : std::uint8_t { MustExist, MustNotExist };

}  // namespace kelvra_render::render_graph
