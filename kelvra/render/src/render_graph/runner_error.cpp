/*
 * Turns render graph failures into text, in layers that mirror how the errors nest. A slot,
 * sub-graph or draw error sits inside a NodeRunError, which can itself sit inside a
 * RenderGraphRunnerError. At each layer message() gives a sentence for people and debug_text() a
 * struct-like dump of the fields. The outer messages stay general, so a full report also needs
 * source_message(), which fetches the text of the wrapped error. All of them only read the stored
 * error, mostly through visit_with, which picks the lambda for the alternative held.
 */
#include "kelvra_render/render_graph/node_run_error.hpp"
#include "kelvra_render/render_graph/runner.hpp"

#include <platform/base/overloaded.hpp>

#include <fmt/format.h>

namespace kelvra_render::render_graph {

namespace runner_error_detail {

// An unset label gives `None`; one whose debug text is `shadow` gives `Some(shadow)`. The runner's
// message() uses this too, so a run without a sub-graph label reads as graph 'None'.
std::string optional_label(const std::optional<InternedRenderSubGraph>& label) {
  if (!label) return "None";
  return fmt::format("Some({})", (*label)->debug_text());
}

// Merges the lambdas into one overload set and lets std::visit choose by the type held. The
// lambdas must cover every alternative, so a variant that gains one fails to compile here until a
// case is added. All lambdas of one call must also return the same type.
template <class Variant, class... F>
decltype(auto) visit_with(const Variant& value, F&&... f) {
  return std::visit(platform::base::Overloaded{std::forward<F>(f)...}, value);
}

}  // namespace runner_error_detail

namespace rd = runner_error_detail;

std::string InputSlotError::message() const {
  return rd::visit_with(
      value_,
      [](const InvalidSlot& e) {
        return fmt::format("input slot `{}` does not exist", e.label.debug_text());
      },
      [](const MismatchedSlotType& e) {
        // `actual` is the type asked for and `expected` the slot's own type, so the sentence names
        // them in the opposite order to debug_text().
        return fmt::format(
            "attempted to retrieve a value of type `{}` from input slot `{}`, which has type `{}`",
            slot_type_name(e.actual), e.label.debug_text(), slot_type_name(e.expected));
      });
}

std::string InputSlotError::debug_text() const {
  return rd::visit_with(
      value_, [](const InvalidSlot& e) { return fmt::format("InvalidSlot({})", e.label.debug_text()); },
      [](const MismatchedSlotType& e) {
        // Doubled braces print as single ones, giving text such as `MismatchedSlotType { label: a,
        // expected: B, actual: C }`.
        return fmt::format("MismatchedSlotType {{ label: {}, expected: {}, actual: {} }}",
                           e.label.debug_text(), slot_type_name(e.expected), slot_type_name(e.actual));
      });
}

std::string OutputSlotError::message() const {
  return rd::visit_with(
      value_,
      [](const InvalidSlot& e) {
        return fmt::format("output slot `{}` does not exist", e.label.debug_text());
      },
      [](const MismatchedSlotType& e) {
        // Here `actual` is the type being written, where the input version means the type being
        // read.
        return fmt::format(
            "attempted to output a value of type `{}` to output slot `{}`, which has type `{}`",
            slot_type_name(e.actual), e.label.debug_text(), slot_type_name(e.expected));
      });
}

std::string OutputSlotError::debug_text() const {
  return rd::visit_with(
      value_, [](const InvalidSlot& e) { return fmt::format("InvalidSlot({})", e.label.debug_text()); },
      [](const MismatchedSlotType& e) {
        return fmt::format("MismatchedSlotType {{ label: {}, expected: {}, actual: {} }}",
                           e.label.debug_text(), slot_type_name(e.expected), slot_type_name(e.actual));
      });
}

std::string RunSubGraphError::message() const {
  return rd::visit_with(
      value_,
      [](const MissingSubGraph& e) {
        return fmt::format("attempted to run sub-graph `{}`, but it does not exist", e.label->debug_text());
      },
      [](const SubGraphHasNoInputs& e) {
        return fmt::format("attempted to pass inputs to sub-graph `{}`, which has no input slots",
                           e.label->debug_text());
      },
      [](const MissingInput& e) {
        return fmt::format(
            "sub graph (name: `{}`) could not be run because slot `{}` at index {} has no value",
            e.graph_name->debug_text(), e.slot_name, e.slot_index);
      },
      [](const MismatchedInputSlotType&) {
        // The explicit std::string matches the other lambdas' return type; a bare literal would
        // make this one return a pointer, and std::visit would not compile. The slot and its types
        // appear only in debug_text().
        return std::string("attempted to use the wrong type for input slot");
      });
}

std::string RunSubGraphError::debug_text() const {
  return rd::visit_with(
      value_,
      [](const MissingSubGraph& e) { return fmt::format("MissingSubGraph({})", e.label->debug_text()); },
      [](const SubGraphHasNoInputs& e) {
        return fmt::format("SubGraphHasNoInputs({})", e.label->debug_text());
      },
      [](const MissingInput& e) {
        // `{:?}` writes the name quoted and escaped, so an empty name still shows up, as a pair of
        // quotes.
        return fmt::format("MissingInput {{ slot_index: {}, slot_name: {:?}, graph_name: {} }}", e.slot_index,
                           e.slot_name, e.graph_name->debug_text());
      },
      [](const MismatchedInputSlotType& e) {
        return fmt::format(
            "MismatchedInputSlotType {{ graph_name: {}, slot_index: {}, label: {}, expected: {}, actual: {} "
            "}}",
            e.graph_name->debug_text(), e.slot_index, e.label.debug_text(), slot_type_name(e.expected),
            slot_type_name(e.actual));
      });
}

// Names only the category of failure. A caller that prints this without source_message() loses the
// slot or sub-graph concerned.
std::string NodeRunError::message() const {
  switch (kind()) {
    case Kind::InputSlotError:
      return "encountered an input slot error";
    case Kind::OutputSlotError:
      return "encountered an output slot error";
    case Kind::RunSubGraphError:
      return "encountered an error when running a sub-graph";
    case Kind::DrawError:
      return "encountered an error when executing draw command";
  }
  // Reached only if kind() yields a value outside the four cases; it keeps every path returning a
  // string.
  return "encountered an error";
}

// Goes one level down, to the wrapped error's message(). For an unknown input slot, message() says
// "encountered an input slot error", while this one names the slot that does not exist.
std::string NodeRunError::source_message() const {
  return rd::visit_with(
      value_, [](const InputSlotError& e) { return e.message(); },
      [](const OutputSlotError& e) { return e.message(); },
      [](const RunSubGraphError& e) { return e.message(); }, [](const DrawError& e) { return e.message(); });
}

// Wraps the inner dump in the name of its kind, so nesting shows as parentheses: an unknown input
// slot `a` gives `InputSlotError(InvalidSlot(a))`.
std::string NodeRunError::debug_text() const {
  return rd::visit_with(
      value_, [](const InputSlotError& e) { return fmt::format("InputSlotError({})", e.debug_text()); },
      [](const OutputSlotError& e) { return fmt::format("OutputSlotError({})", e.debug_text()); },
      [](const RunSubGraphError& e) { return fmt::format("RunSubGraphError({})", e.debug_text()); },
      [](const DrawError& e) { return fmt::format("DrawError({})", e.debug_text()); });
}

namespace runner_error_detail {

// Keeps the vector's order: two labels give `[a, b]`, and an empty vector gives `[]`.
std::string label_list(const std::vector<InternedRenderLabel>& labels) {
  std::string out = "[";
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (i != 0) out += ", ";
    out += labels[i]->debug_text();
  }
  out += ']';
  return out;
}

}  // namespace runner_error_detail

// A node failure passes on the general NodeRunError sentence and leaves its cause to
// source_message(). The other alternatives arise at this level and have no further source.
std::string RenderGraphRunnerError::message() const {
  using E = RenderGraphRunnerError;
  return rd::visit_with(
      value_, [](const NodeRunError& e) { return e.message(); },
      [](const E::EmptyNodeOutputSlot& e) {
        return fmt::format("node output slot not set (index {}, name {})", e.slot_index, e.slot_name);
      },
      [](const E::MissingInput& e) {
        return fmt::format("graph '{}' could not be run because slot '{}' at index {} has no value",
                           rd::optional_label(e.sub_graph), e.slot_name, e.slot_index);
      },
      [](const E::MismatchedInputSlotType&) {
        return std::string("attempted to use the wrong type for input slot");
      },
      [](const E::MismatchedInputCount& e) {
        return fmt::format("node (name: '{}') has {} input slots, but was provided {} values",
                           e.node_name->debug_text(), e.slot_count, e.value_count);
      },
      [](const E::Stalled& e) {
        return fmt::format("graph '{}' could not be run because nodes {} wait on nodes that never run",
                           rd::optional_label(e.sub_graph), rd::label_list(e.waiting));
      });
}

std::string RenderGraphRunnerError::debug_text() const {
  using E = RenderGraphRunnerError;
  return rd::visit_with(
      value_, [](const NodeRunError& e) { return fmt::format("NodeRunError({})", e.debug_text()); },
      [](const E::EmptyNodeOutputSlot& e) {
        return fmt::format("EmptyNodeOutputSlot {{ type_name: {:?}, slot_index: {}, slot_name: {:?} }}",
                           e.type_name, e.slot_index, e.slot_name);
      },
      [](const E::MissingInput& e) {
        return fmt::format("MissingInput {{ slot_index: {}, slot_name: {:?}, sub_graph: {} }}", e.slot_index,
                           e.slot_name, rd::optional_label(e.sub_graph));
      },
      [](const E::MismatchedInputSlotType& e) {
        return fmt::format(
            "MismatchedInputSlotType {{ slot_index: {}, label: {}, expected: {}, actual: {} }}", e.slot_index,
            e.label.debug_text(), slot_type_name(e.expected), slot_type_name(e.actual));
      },
      [](const E::MismatchedInputCount& e) {
        return fmt::format("MismatchedInputCount {{ node_name: {}, slot_count: {}, value_count: {} }}",
                           e.node_name->debug_text(), e.slot_count, e.value_count);
      },
      [](const E::Stalled& e) {
        return fmt::format("Stalled {{ sub_graph: {}, waiting: {} }}", rd::optional_label(e.sub_graph),
                           rd::label_list(e.waiting));
      });
}

std::optional<std::string> RenderGraphRunnerError::source_message() const {
  // std::get_if returns null for another alternative instead of throwing, so errors that wrap
  // nothing end in nullopt.
  if (const auto* node = std::get_if<NodeRunError>(&value_)) return node->source_message();
  return std::nullopt;
}

}  // namespace kelvra_render::render_graph
