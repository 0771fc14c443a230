#pragma once

#include "kelvra_render/render_graph/graph.hpp"
#include "kelvra_render/render_graph/node.hpp"
#include "kelvra_render/render_graph/node_run_error.hpp"
#include "kelvra_render/render_graph/node_slot.hpp"

#include <kelvra_ecs/entity/entity.hpp>
#include <platform/base/expected.hpp>
#include <platform/base/small_vector.hpp>

#include <memory>
#include <optional>
#include <span>

namespace kelvra_render::render_graph {

// Slot value lists of one node run; four values stay inline.
using SlotValues = platform::base::SmallVector<SlotValue, 4>;
using OptionalSlotValues = platform::base::SmallVector<std::optional<SlotValue>, 4>;

// A node's request to run a sub-graph once its own run has returned.
struct RunSubGraph {
  InternedRenderSubGraph sub_graph;
  SlotValues inputs;
  std::optional<kelvra_ecs::Entity> view_entity;
};

// What a node sees of the graph during its run: its input values, its
// outputs to fill, and the sub-graph runs it asks for. Built by the runner
// for one node run and lent to the node.
class RenderGraphContext {
 public:
  RenderGraphContext(const RenderGraph& graph, const NodeState& node, std::span<const SlotValue> inputs,
                     OptionalSlotValues& outputs) noexcept
      : graph_(&graph), node_(&node), inputs_(inputs), outputs_(&outputs) {}

  [[nodiscard]] std::span<const SlotValue> inputs() const noexcept { return inputs_; }
  [[nodiscard]] const SlotInfos& input_info() const noexcept { return node_->input_slots; }
  [[nodiscard]] const SlotInfos& output_info() const noexcept { return node_->output_slots; }
  [[nodiscard]] const NodeState& node() const noexcept { return *node_; }
  [[nodiscard]] const RenderGraph& graph() const noexcept { return *graph_; }

  // The input value under `label`; InvalidSlot when the node has no such slot.
  [[nodiscard]] platform::base::Expected<const SlotValue*, InputSlotError> get_input(
      const SlotLabel& label) const;
  // The input value under `label` when it is of kind `type`; MismatchedSlotType
  // (the slot's type expected, `type` actual) when it is not.
  [[nodiscard]] platform::base::Expected<const SlotValue*, InputSlotError> get_input_of(
      const SlotLabel& label, SlotType type) const;
  [[nodiscard]] platform::base::Expected<kelvra_ecs::Entity, InputSlotError> get_input_entity(
      const SlotLabel& label) const;

  // Sets the output under `label`; InvalidSlot when the node has no such
  // slot, MismatchedSlotType when the value is of another kind.
  platform::base::Expected<void, OutputSlotError> set_output(const SlotLabel& label, SlotValue value);

  // Checks the request against the sub-graph's input node and queues it; the
  // sub-graph runs after this node's run returns. On failure nothing is queued.
  platform::base::Expected<void, RunSubGraphError> run_sub_graph(
      InternedRenderSubGraph name, SlotValues inputs, std::optional<kelvra_ecs::Entity> view_entity);
  platform::base::Expected<void, RunSubGraphError> run_sub_graph(
      const RenderSubGraph& name, SlotValues inputs, std::optional<kelvra_ecs::Entity> view_entity) {
    return run_sub_graph(name.intern(), std::move(inputs), view_entity);
  }

  // The view entity of this run; stops the program when the run has none.
  [[nodiscard]] kelvra_ecs::Entity view_entity() const;
  [[nodiscard]] std::optional<kelvra_ecs::Entity> get_view_entity() const noexcept { return view_entity_; }
  void set_view_entity(std::optional<kelvra_ecs::Entity> entity) noexcept { view_entity_ = entity; }

  // The runs queued so far, in the order asked for; the runner takes them.
  [[nodiscard]] std::vector<RunSubGraph>& queued_runs() noexcept { return run_sub_graphs_; }

 private:
  std::vector<RunSubGraph> run_sub_graphs_;
  const RenderGraph* graph_;
  const NodeState* node_;
  std::span<const SlotValue> inputs_;
  OptionalSlotValues* outputs_;
  std::optional<kelvra_ecs::Entity> view_entity_;
};

}  // namespace kelvra_render::render_graph
