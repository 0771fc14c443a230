#pragma once

#include "kelvra_render/render_graph/edge.hpp"
#include "kelvra_render/render_graph/node_slot.hpp"
#include "kelvra_render/render_phase/draw_error.hpp"

#include <kelvra_ecs/label/label.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

namespace kelvra_render::render_graph {

using InternedRenderSubGraph = kelvra_ecs::Interned<kelvra_ecs::RenderSubGraph>;

// A node read an input slot that does not exist or holds another kind.
class InputSlotError {
 public:
  enum class Kind : std::uint8_t { InvalidSlot, MismatchedSlotType };
  struct InvalidSlot {
    SlotLabel label;
  };
  // `expected` is the slot's type, `actual` the type asked for.
  struct MismatchedSlotType {
    SlotLabel label;
    SlotType expected;
    SlotType actual;
  };

  InputSlotError(InvalidSlot value) : value_(std::move(value)) {}         // NOLINT
  InputSlotError(MismatchedSlotType value) : value_(std::move(value)) {}  // NOLINT

  [[nodiscard]] Kind kind() const noexcept { return static_cast<Kind>(value_.index()); }
  [[nodiscard]] const InvalidSlot* as_invalid_slot() const noexcept {
    return std::get_if<InvalidSlot>(&value_);
  }
  [[nodiscard]] const MismatchedSlotType* as_mismatched_slot_type() const noexcept {
    return std::get_if<MismatchedSlotType>(&value_);
  }
  [[nodiscard]] std::string message() const;
  [[nodiscard]] std::string debug_text() const;

 private:
  std::variant<InvalidSlot, MismatchedSlotType> value_;
};

// A node wrote an output slot that does not exist, or a value of another kind.
class OutputSlotError {
 public:
  enum class Kind : std::uint8_t { InvalidSlot, MismatchedSlotType };
  struct InvalidSlot {
    SlotLabel label;
  };
  // `expected` is the slot's type, `actual` the type of the value given.
  struct MismatchedSlotType {
    SlotLabel label;
    SlotType expected;
    SlotType actual;
  };

  OutputSlotError(InvalidSlot value) : value_(std::move(value)) {}         // NOLINT
  OutputSlotError(MismatchedSlotType value) : value_(std::move(value)) {}  // NOLINT

  [[nodiscard]] Kind kind() const noexcept { return static_cast<Kind>(value_.index()); }
  [[nodiscard]] const InvalidSlot* as_invalid_slot() const noexcept {
    return std::get_if<InvalidSlot>(&value_);
  }
  [[nodiscard]] const MismatchedSlotType* as_mismatched_slot_type() const noexcept {
    return std::get_if<MismatchedSlotType>(&value_);
  }
  [[nodiscard]] std::string message() const;
  [[nodiscard]] std::string debug_text() const;

 private:
  std::variant<InvalidSlot, MismatchedSlotType> value_;
};

// A request to run a sub-graph was refused when it was queued.
class RunSubGraphError {
 public:
  enum class Kind : std::uint8_t {
    MissingSubGraph,
    SubGraphHasNoInputs,
    MissingInput,
    MismatchedInputSlotType
  };
  struct MissingSubGraph {
    InternedRenderSubGraph label;
  };
  struct SubGraphHasNoInputs {
    InternedRenderSubGraph label;
  };
  struct MissingInput {
    std::size_t slot_index;
    std::string slot_name;
    InternedRenderSubGraph graph_name;
  };
  struct MismatchedInputSlotType {
    InternedRenderSubGraph graph_name;
    std::size_t slot_index;
    SlotLabel label;
    SlotType expected;
    SlotType actual;
  };

  RunSubGraphError(MissingSubGraph value) : value_(std::move(value)) {}          // NOLINT
  RunSubGraphError(SubGraphHasNoInputs value) : value_(std::move(value)) {}      // NOLINT
  RunSubGraphError(MissingInput value) : value_(std::move(value)) {}             // NOLINT
  RunSubGraphError(MismatchedInputSlotType value) : value_(std::move(value)) {}  // NOLINT

  [[nodiscard]] Kind kind() const noexcept { return static_cast<Kind>(value_.index()); }
  template <class T>
  [[nodiscard]] const T* get_if() const noexcept {
    return std::get_if<T>(&value_);
  }
  [[nodiscard]] std::string message() const;
  [[nodiscard]] std::string debug_text() const;

 private:
  std::variant<MissingSubGraph, SubGraphHasNoInputs, MissingInput, MismatchedInputSlotType> value_;
};

using render_phase::DrawError;

// The failure of one node's run.
struct NodeRunError {
 public:
  enum class Kind : std::uint8_t { InputSlotError, OutputSlotError, RunSubGraphError, DrawError };

  NodeRunError(InputSlotError error) : value_(std::move(error)) {}    // NOLINT
  NodeRunError(OutputSlotError error) : value_(std::move(error)) {}   // NOLINT
  NodeRunError(RunSubGraphError error) : value_(std::move(error)) {}  // NOLINT
  NodeRunError(DrawError error) : value_(std::move(error)) {}         // NOLINT

  [[nodiscard]] Kind kind() const noexcept { return static_cast<Kind>(value_.index()); }
  template <class T>
  [[nodiscard]] const T* get_if() const noexcept {
    return std::get_if<T>(&value_);
  }
  // "encountered an input slot error" and its three siblings.
  [[nodiscard]] std::string message() const;
  // The display text of the wrapped error.
  [[nodiscard]] std::string source_message() const;
  [[nodiscard]] std::string debug_text() const;

 private:
  std::variant<InputSlotError, OutputSlotError, RunSubGraphError, DrawError> value_;
};

}  // namespace kelvra_render::render_graph
