/*
 * Implements what a node may do while it runs: read its input slots, fill its output slots and
 * queue sub graphs. Slots are named by index or by name, and both forms are resolved against the
 * slot lists in the node's state. Failures come back as error values, except for a missing view
 * entity, which panics. Queued sub graphs are checked here but executed by the runner once the
 * node has returned.
 */
#include "kelvra_render/render_graph/context.hpp"

#include <platform/base/panic.hpp>

namespace kelvra_render::render_graph {

using platform::base::Expected;
using platform::base::Unexpected;

namespace context_detail {

// The position of the slot `label` names in `slots`, if there is one.
std::optional<std::size_t> slot_position(const SlotInfos& slots, const SlotLabel& label) noexcept {
  // A label holds either an index or a name. With three slots, index 2 resolves to 2 and index 3
  // to nothing; a name resolves to the first slot that carries it.
  if (const std::size_t* index = label.get_index()) {
    if (*index < slots.size()) return *index;
    return std::nullopt;
  }
  const std::string& name = *label.get_name();
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (slots[i].name_text() == name) return i;
  }
  return std::nullopt;
}

const InternedRenderLabel& input_node_label() {
  // Interned on the first call and reused after that, so queuing a sub graph does not intern the
  // label again.
  static const InternedRenderLabel label = GraphInput{}.intern();
  return label;
}

}  // namespace context_detail

Expected<const SlotValue*, InputSlotError> RenderGraphContext::get_input(const SlotLabel& label) const {
  const auto position = context_detail::slot_position(node_->input_slots, label);
  // The position must exist both in the declared slots and in the values passed in, since the two
  // lists are separate.
  if (!position || *position >= inputs_.size()) {
    return Unexpected<InputSlotError>(InputSlotError::InvalidSlot{label});
  }
  // Points into the values the runner gathered for this node, so it must not be kept after the
  // run.
  return &inputs_[*position];
}

Expected<const SlotValue*, InputSlotError> RenderGraphContext::get_input_of(const SlotLabel& label,
                                                                            SlotType type) const {
  auto value = get_input(label);
  if (!value) return value;
  const SlotType held = (*value)->slot_type();
  if (held != type) {
    return Unexpected<InputSlotError>(InputSlotError::MismatchedSlotType{label, held, type});
  }
  return value;
}

Expected<kelvra_ecs::Entity, InputSlotError> RenderGraphContext::get_input_entity(
    const SlotLabel& label) const {
  auto value = get_input_of(label, SlotType::Entity);
  if (!value) return Unexpected<InputSlotError>(std::move(value).error());
  // The type check above makes this `std::get` pick the alternative that is held; otherwise it
  // would throw.
  return std::get<kelvra_ecs::Entity>((*value)->value());
}

Expected<void, OutputSlotError> RenderGraphContext::set_output(const SlotLabel& label, SlotValue value) {
  const auto position = context_detail::slot_position(node_->output_slots, label);
  if (!position || *position >= outputs_->size()) {
    return Unexpected<OutputSlotError>(OutputSlotError::InvalidSlot{label});
  }
  // The type is compared before anything is stored, so a rejected value leaves the slot as it was.
  // A later valid call for the same slot overwrites the earlier value. The runner fails the graph
  // if an output slot is still empty after the node has run.
  const SlotType expected = node_->output_slots[*position].slot_type;
  if (value.slot_type() != expected) {
    return Unexpected<OutputSlotError>(
        OutputSlotError::MismatchedSlotType{label, expected, value.slot_type()});
  }
  (*outputs_)[*position] = std::move(value);
  return {};
}

Expected<void, RunSubGraphError> RenderGraphContext::run_sub_graph(
    InternedRenderSubGraph name, SlotValues inputs, std::optional<kelvra_ecs::Entity> view_entity) {
  // Only direct children of the current graph can be queued, which is also where the runner looks
  // the name up again.
  const RenderGraph* sub_graph = graph_->get_sub_graph(name);
  if (sub_graph == nullptr) return Unexpected<RunSubGraphError>(RunSubGraphError::MissingSubGraph{name});

  auto input_node = sub_graph->get_node_state(context_detail::input_node_label());
  if (input_node) {
    const SlotInfos& slots = (*input_node)->input_slots;
    for (std::size_t i = 0; i < slots.size(); ++i) {
      // With two declared slots and one input, slot 0 is checked by type and slot 1 is reported as
      // missing.
      if (i >= inputs.size()) {
        return Unexpected<RunSubGraphError>(
            RunSubGraphError::MissingInput{i, std::string(slots[i].name_text()), name});
      }
      if (inputs[i].slot_type() != slots[i].slot_type) {
        return Unexpected<RunSubGraphError>(RunSubGraphError::MismatchedInputSlotType{
            name, i, SlotLabel::name(std::string(slots[i].name_text())), slots[i].slot_type,
            inputs[i].slot_type()});
      }
    }
  } else if (!inputs.empty()) {
    // Without an input node nothing could receive the values, so passing some is an error.
    return Unexpected<RunSubGraphError>(RunSubGraphError::SubGraphHasNoInputs{name});
  }
  run_sub_graphs_.push_back(RunSubGraph{name, std::move(inputs), view_entity});
  return {};
}

kelvra_ecs::Entity RenderGraphContext::view_entity() const {
  if (!view_entity_) platform::base::panic("called `Option::unwrap()` on a `None` value");
  return *view_entity_;
}

}  // namespace kelvra_render::render_graph
