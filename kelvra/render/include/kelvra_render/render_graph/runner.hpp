#pragma once

#include "kelvra_render/render_graph/context.hpp"
#include "kelvra_render/render_graph/graph.hpp"
#include "kelvra_render/render_graph/node_run_error.hpp"

#include <kelvra_ecs/entity/entity.hpp>
#include <platform/base/expected.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform::gpu {
class CommandEncoder;
class Queue;
using SubmissionIndex = std::uint64_t;
}  // namespace platform::gpu

namespace kelvra_render::renderer {
class RenderDevice;
}

namespace kelvra_render::diagnostic::internal {
class DiagnosticsRecorder;
}

namespace kelvra_render::render_graph {

// Why a graph run stopped. Slot names are copied and labels interned, so an
// error outlives the graph.
class RenderGraphRunnerError {
 public:
  enum class Kind : std::uint8_t {
    NodeRunError,
    EmptyNodeOutputSlot,
    MissingInput,
    MismatchedInputSlotType,
    MismatchedInputCount,
    Stalled,
  };
  struct EmptyNodeOutputSlot {
    std::string_view type_name;
    std::size_t slot_index;
    std::string slot_name;
  };
  struct MissingInput {
    std::size_t slot_index;
    std::string slot_name;
    std::optional<InternedRenderSubGraph> sub_graph;
  };
  struct MismatchedInputSlotType {
    std::size_t slot_index;
    SlotLabel label;
    SlotType expected;
    SlotType actual;
  };
  struct MismatchedInputCount {
    InternedRenderLabel node_name;
    std::size_t slot_count;
    std::size_t value_count;
  };
  // The queue holds only nodes that wait on nodes which never finish: the
  // edges form a cycle, or lead from a node that is never run.
  struct Stalled {
    std::optional<InternedRenderSubGraph> sub_graph;
    std::vector<InternedRenderLabel> waiting;
  };

  RenderGraphRunnerError(NodeRunError error) : value_(std::move(error)) {}             // NOLINT
  RenderGraphRunnerError(EmptyNodeOutputSlot error) : value_(std::move(error)) {}      // NOLINT
  RenderGraphRunnerError(MissingInput error) : value_(std::move(error)) {}             // NOLINT
  RenderGraphRunnerError(MismatchedInputSlotType error) : value_(std::move(error)) {}  // NOLINT
  RenderGraphRunnerError(MismatchedInputCount error) : value_(std::move(error)) {}     // NOLINT
  RenderGraphRunnerError(Stalled error) : value_(std::move(error)) {}                  // NOLINT

  [[nodiscard]] Kind kind() const noexcept { return static_cast<Kind>(value_.index()); }
  template <class T>
  [[nodiscard]] const T* get_if() const noexcept {
    return std::get_if<T>(&value_);
  }
  [[nodiscard]] std::string message() const;
  [[nodiscard]] std::string debug_text() const;
  // The display text of the error this one wraps (the node's slot,
  // sub-graph or draw error); empty for the variants that wrap none.
  [[nodiscard]] std::optional<std::string> source_message() const;

 private:
  std::variant<NodeRunError, EmptyNodeOutputSlot, MissingInput, MismatchedInputSlotType, MismatchedInputCount,
               Stalled>
      value_;
};

// Runs a render graph for one frame: orders its nodes by their edges, carries
// slot values from producers to consumers and runs each sub-graph a node asks
// for right after that node, on the calling thread.
class RenderGraphRunner {
 public:
  // Called once per frame after the graph has run, with the frame's last encoder (which always
  // exists), to append the frame's last commands.
  using Finalizer = std::move_only_function<void(const platform::gpu::CommandEncoder&)>;
  using Recorder = std::optional<diagnostic::internal::DiagnosticsRecorder>;

  // Runs one frame of the main graph: starts the recorder's frame, runs the graph with a fresh
  // render context (no inputs, no view entity), hands the finalizer the context's encoder,
  // submits every buffer in one submission and finishes the recorder's frame, whose diagnostics
  // replace the content of the world's `SharedRenderDiagnostics` once read back. Answers the
  // recorder for the next frame. A failing graph discards everything the frame recorded and
  // queued, the recorder with it, and submits nothing. The submission's index goes to `submitted`
  // when given. Callers include kelvra_render/diagnostic/internal.hpp.
  static platform::base::Expected<Recorder, RenderGraphRunnerError> run(
      const RenderGraph& graph, const renderer::RenderDevice& render_device, Recorder diagnostics_recorder,
      const platform::gpu::Queue& queue, const kelvra_ecs::World& world, Finalizer finalizer,
      platform::gpu::SubmissionIndex* submitted = nullptr);

  // Runs `graph` (under `sub_graph`, empty for the main graph) with `inputs`
  // for its input node. Stops at the first error. The render context and the
  // world are only passed through to the nodes.
  static platform::base::Expected<void, RenderGraphRunnerError> run_graph(
      const RenderGraph& graph, std::optional<InternedRenderSubGraph> sub_graph,
      renderer::RenderContext& render_context, const kelvra_ecs::World& world,
      std::span<const SlotValue> inputs, std::optional<kelvra_ecs::Entity> view_entity);
};

// A node that does nothing; it orders the nodes around it through its edges.
struct EmptyNode : NodeBase<EmptyNode> {
  platform::base::Expected<void, NodeRunError> run(RenderGraphContext& graph, renderer::RenderContext& render,
                                                   const kelvra_ecs::World& world) const override;
};

}  // namespace kelvra_render::render_graph
