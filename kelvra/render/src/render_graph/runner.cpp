#include "kelvra_render/render_graph/runner.hpp"

#include <platform/base/hash.hpp>
#include <platform/base/panic.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace kelvra_render::render_graph {

using platform::base::Expected;
using platform::base::Unexpected;

namespace runner_detail {

// Every entry of a finished node is set; the input node's entries are the
// values given for its input slots.
using OutputsTable = platform::base::HashMap<InternedRenderLabel, OptionalSlotValues>;
using GatheredInputs = platform::base::SmallVector<std::pair<std::size_t, SlotValue>, 4>;

Unexpected<RenderGraphRunnerError> fail(RenderGraphRunnerError error) {
  return Unexpected<RenderGraphRunnerError>(std::move(error));
}

const InternedRenderLabel& graph_input_label() {
  static const InternedRenderLabel label = GraphInput{}.intern();
  return label;
}

// The node at the far end of an edge; a consistent graph always has it.
const NodeState& resolve(const RenderGraph& graph, InternedRenderLabel label) {
  auto state = graph.get_node_state(label);
  if (!state) {
    platform::base::panic(
        fmt::format("called `Result::unwrap()` on an `Err` value: {}", state.error().debug_text()));
  }
  return **state;
}

// The work queue: nodes enter at the front and are taken from the back, so
// it is first-in, first-out. Kept as one array read from `head` on.
class WorkQueue {
 public:
  explicit WorkQueue(std::size_t capacity) { items_.reserve(capacity); }

  [[nodiscard]] bool empty() const noexcept { return head_ == items_.size(); }
  [[nodiscard]] std::size_t size() const noexcept { return items_.size() - head_; }
  void push_front(const NodeState* node) {
    // Reuse the taken part once it is at least half the array.
    if (head_ != 0 && head_ * 2 >= items_.size()) {
      items_.erase(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(head_));
      head_ = 0;
    }
    items_.push_back(node);
  }
  const NodeState* pop_back() noexcept { return items_[head_++]; }
  // Reverses the order in which the queued nodes are taken.
  void reverse() noexcept { std::reverse(items_.begin() + static_cast<std::ptrdiff_t>(head_), items_.end()); }
  // The queued nodes, from the back (taken next) to the front.
  [[nodiscard]] std::span<const NodeState* const> pending() const noexcept {
    return std::span<const NodeState* const>(items_).subspan(head_);
  }

 private:
  std::vector<const NodeState*> items_;
  std::size_t head_ = 0;
};

// Queues every node at the far end of `node`'s output edges, once per edge.
void queue_successors(const RenderGraph& graph, const NodeState& node, WorkQueue& queue) {
  for (const Edge& edge : node.edges.output_edges()) {
    queue.push_front(&resolve(graph, edge.get_input_node()));
  }
}

// Collects the inputs of `node` from the finished producers; false when one
// of its producers has not finished yet.
bool gather_inputs(const NodeState& node, const OutputsTable& outputs, GatheredInputs& gathered) {
  for (const Edge& edge : node.edges.input_edges()) {
    const auto found = outputs.find(edge.get_output_node());
    if (found == outputs.end()) return false;
    const SlotEdge* slot = edge.as_slot_edge();
    // An edge from a slot the producer did not fill, or into a slot this
    // node lacks (a node replaced since the edge was added, an input node
    // with more outputs than inputs), delivers nothing; the input count
    // check then fails the run.
    if (slot != nullptr && slot->output_index < found->second.size() &&
        slot->input_index < node.input_slots.size()) {
      gathered.emplace_back(slot->input_index, *found->second[slot->output_index]);
    }
  }
  return true;
}

// Orders the gathered pairs by input slot index, keeping equal indices in
// edge order. The lists are short, so an in-place insertion sort beats a
// merge sort that asks for a buffer.
void sort_by_slot(GatheredInputs& gathered) {
  for (std::size_t i = 1; i < gathered.size(); ++i) {
    for (std::size_t j = i; j > 0 && gathered[j].first < gathered[j - 1].first; --j) {
// GCC 12 reads the shared pointer of a moved slot value that holds another alternative
// (-Wmaybe-uninitialized); the variant's move touches only the alternative it holds.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
      std::swap(gathered[j], gathered[j - 1]);
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
    }
  }
}

// The distinct nodes left in the queue, in the order they would be taken.
std::vector<InternedRenderLabel> waiting_labels(const WorkQueue& queue) {
  std::vector<InternedRenderLabel> labels;
  for (const NodeState* node : queue.pending()) {
    if (std::find(labels.begin(), labels.end(), node->label) == labels.end()) labels.push_back(node->label);
  }
  return labels;
}

}  // namespace runner_detail

namespace rn = runner_detail;

Expected<void, RenderGraphRunnerError> RenderGraphRunner::run_graph(
    const RenderGraph& graph, std::optional<InternedRenderSubGraph> sub_graph,
    renderer::RenderContext& render_context, const kelvra_ecs::World& world,
    std::span<const SlotValue> inputs, std::optional<kelvra_ecs::Entity> view_entity) {
  rn::OutputsTable outputs;
  outputs.reserve(graph.nodes().size());
  rn::WorkQueue queue(graph.nodes().size() * 2);

  // Nodes without input slots, taken in reverse enumeration order.
  for (const auto& [label, node] : graph.nodes()) {
    if (node.input_slots.empty()) queue.push_front(&node);
  }
  queue.reverse();

  if (auto input_node = graph.get_node_state(rn::graph_input_label())) {
    const NodeState& input = **input_node;
    OptionalSlotValues kept;
    for (std::size_t i = 0; i < input.input_slots.size(); ++i) {
      const SlotInfo& slot = input.input_slots[i];
      if (i >= inputs.size()) {
        return rn::fail(RenderGraphRunnerError::MissingInput{i, std::string(slot.name_text()), sub_graph});
      }
      if (inputs[i].slot_type() != slot.slot_type) {
        return rn::fail(RenderGraphRunnerError::MismatchedInputSlotType{
            i, SlotLabel::name(std::string(slot.name_text())), slot.slot_type, inputs[i].slot_type()});
      }
      kept.push_back(inputs[i]);
    }
    // The input node finishes without running: a slot edge from its output
    // slot i delivers the value given for its input slot i.
    outputs.insert_or_assign(input.label, std::move(kept));
    rn::queue_successors(graph, input, queue);
  }

  // Consecutive nodes sent back without any node finishing in between; once
  // every queued entry has been sent back, no node can become ready.
  std::size_t deferred = 0;
  rn::GatheredInputs gathered;
  while (!queue.empty()) {
    const NodeState& node = *queue.pop_back();
    if (outputs.contains(node.label)) {
      deferred = 0;
      continue;
    }

    gathered.clear();
    if (!rn::gather_inputs(node, outputs, gathered)) {
      queue.push_front(&node);
      if (++deferred >= queue.size()) {
        return rn::fail(RenderGraphRunnerError::Stalled{sub_graph, rn::waiting_labels(queue)});
      }
      continue;
    }
    deferred = 0;

    rn::sort_by_slot(gathered);
    SlotValues node_inputs;
    for (auto& [index, value] : gathered) node_inputs.push_back(std::move(value));
    if (node_inputs.size() != node.input_slots.size()) {
      return rn::fail(RenderGraphRunnerError::MismatchedInputCount{node.label, node.input_slots.size(),
                                                                   node_inputs.size()});
    }

    OptionalSlotValues node_outputs(node.output_slots.size());
    RenderGraphContext context(
        graph, node, std::span<const SlotValue>(node_inputs.data(), node_inputs.size()), node_outputs);
    if (view_entity) context.set_view_entity(view_entity);

    if (auto ran = node.node->run(context, render_context, world); !ran) {
      return rn::fail(std::move(ran).error());
    }

    for (RunSubGraph& run : context.queued_runs()) {
      const RenderGraph* sub = graph.get_sub_graph(run.sub_graph);
      if (sub == nullptr) platform::base::panic("sub graph exists because it was validated when queued.");
      auto sub_ran =
          run_graph(*sub, run.sub_graph, render_context, world,
                    std::span<const SlotValue>(run.inputs.data(), run.inputs.size()), run.view_entity);
      if (!sub_ran) return sub_ran;
    }

    for (std::size_t i = 0; i < node_outputs.size(); ++i) {
      if (!node_outputs[i]) {
        return rn::fail(RenderGraphRunnerError::EmptyNodeOutputSlot{
            node.type_name, i, std::string(node.output_slots[i].name_text())});
      }
    }
    outputs.try_emplace(node.label, std::move(node_outputs));
    rn::queue_successors(graph, node, queue);
  }
  return {};
}

Expected<void, NodeRunError> EmptyNode::run(RenderGraphContext&, renderer::RenderContext&,
                                            const kelvra_ecs::World&) const {
  return {};
}

}  // namespace kelvra_render::render_graph
