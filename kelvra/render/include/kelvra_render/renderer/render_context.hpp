#pragma once

// `RenderContext`: what render graph nodes record one frame's GPU work into. It holds the render
// device, at most one open command encoder, the frame's queue of command buffers (finished ones
// and generation tasks that record theirs during `finish`, in parallel), and the frame's
// diagnostics recorder, if any.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "kelvra_render/diagnostic/internal.hpp"
#include "kelvra_render/diagnostic/record_diagnostics.hpp"
#include "kelvra_render/render_phase/tracked_render_pass.hpp"
#include "kelvra_render/renderer/render_device.hpp"
#include "platform/gpu/handles.hpp"

namespace platform::gpu {
struct RenderPassDescriptor;
}

namespace kelvra_render::renderer {

// Records one command buffer with its own clone of the render device. Runs once, on a worker of
// the compute task pool or on the thread that finishes the context.
using CommandBufferGenerationTask = std::move_only_function<platform::gpu::CommandBuffer(RenderDevice)>;

// One entry of the frame's command-buffer queue.
using QueuedCommandBuffer = std::variant<platform::gpu::CommandBuffer, CommandBufferGenerationTask>;

// The frame's work, in the order it is submitted, with the device and recorder given back.
struct FinishedRenderContext {
  std::vector<platform::gpu::CommandBuffer> command_buffers;
  RenderDevice render_device;
  std::optional<diagnostic::internal::DiagnosticsRecorder> diagnostics_recorder;
};

// Lives for one frame: made empty, lent to the nodes in graph order, consumed by `finish` (or
// dropped unfinished when the graph fails, discarding all it holds without running its tasks).
// Buffers are submitted in queue order; commands recorded into the open encoder land in the entry
// appended when that encoder is flushed. Encoders are made lazily, so a flush with nothing open
// appends nothing.
class RenderContext {
 public:
  RenderContext(RenderDevice render_device,
                std::optional<diagnostic::internal::DiagnosticsRecorder> diagnostics_recorder);
  RenderContext(RenderContext&&) noexcept = default;
  RenderContext& operator=(RenderContext&&) noexcept = default;
  RenderContext(const RenderContext&) = delete;
  RenderContext& operator=(const RenderContext&) = delete;
  ~RenderContext();

  [[nodiscard]] const RenderDevice& render_device() const noexcept { return render_device_; }

  // A new handle to the frame's recorder, or one that only drops names when there is none. Every
  // handle must be gone by `finish`.
  [[nodiscard]] diagnostic::OptionalRecorder diagnostic_recorder() const {
    return diagnostic::OptionalRecorder(recorder_);
  }

  // The open encoder; opens one (default, unlabelled) when none is. It stays open until the next
  // flush.
  const platform::gpu::CommandEncoder& command_encoder();

  // Begins a render pass on the open encoder (opened as `command_encoder` does) and wraps it in a
  // tracked pass. Opens no diagnostics span.
  [[nodiscard]] render_phase::draw_state::TrackedRenderPass begin_tracked_render_pass(
      const platform::gpu::RenderPassDescriptor& descriptor);

  // Finishes the open encoder into a command buffer at the end of the queue; does nothing when
  // none is open.
  void flush_encoder();

  // Flushes the encoder, then queues `task`, whose buffer takes this place in the submission.
  void add_command_buffer_generation_task(CommandBufferGenerationTask task);

  // Whether an encoder is open (commands recorded since the last flush may be in it).
  [[nodiscard]] bool has_open_encoder() const noexcept { return static_cast<bool>(command_encoder_); }

  // The entries queued so far, with the open encoder not yet among them.
  [[nodiscard]] std::size_t queued_command_buffers() const noexcept { return queue_.size(); }

  // Flushes the encoder, runs the generation tasks in one scope of the compute task pool (the
  // calling thread helps; a task's panic is raised here) and answers the buffers in queue order.
  // With a recorder, a last buffer holds its query resolution; a recorder handle still held
  // elsewhere is a panic.
  [[nodiscard]] FinishedRenderContext finish() &&;

 private:
  RenderDevice render_device_;
  platform::gpu::CommandEncoder command_encoder_;
  std::vector<QueuedCommandBuffer> queue_;
  std::shared_ptr<diagnostic::internal::DiagnosticsRecorder> recorder_;
};

}  // namespace kelvra_render::renderer
