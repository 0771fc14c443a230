#include "kelvra_render/renderer/render_context.hpp"

#include <kelvra_tasks/task_pool.hpp>
#include <kelvra_tasks/usages.hpp>
#include <platform/base/panic.hpp>

#include <utility>

#include "platform/gpu/descriptors.hpp"
#include "platform/gpu/gpu.hpp"

namespace kelvra_render::renderer {

namespace gpu = platform::gpu;
using diagnostic::internal::DiagnosticsRecorder;

RenderContext::RenderContext(RenderDevice render_device,
                             std::optional<DiagnosticsRecorder> diagnostics_recorder)
    : render_device_(std::move(render_device)) {
  if (diagnostics_recorder)
    recorder_ = std::make_shared<DiagnosticsRecorder>(std::move(*diagnostics_recorder));
}

RenderContext::~RenderContext() = default;

const gpu::CommandEncoder& RenderContext::command_encoder() {
  if (!command_encoder_) command_encoder_ = render_device_.gpu_device().create_command_encoder();
  return command_encoder_;
}

render_phase::draw_state::TrackedRenderPass RenderContext::begin_tracked_render_pass(
    const gpu::RenderPassDescriptor& descriptor) {
  gpu::RenderPass pass = command_encoder().begin_render_pass(descriptor);
  return render_phase::draw_state::TrackedRenderPass(render_device_, std::move(pass));
}

void RenderContext::flush_encoder() {
  if (!command_encoder_) return;
  queue_.emplace_back(std::exchange(command_encoder_, gpu::CommandEncoder()).finish());
}

void RenderContext::add_command_buffer_generation_task(CommandBufferGenerationTask task) {
  flush_encoder();
  queue_.emplace_back(std::move(task));
}

namespace render_context_detail {

// The buffers of `queue` in queue order. Finished buffers are taken as they are; the tasks run in
// one scope of the compute task pool, which answers their buffers in spawn order, so each lands
// at its own position whatever order the tasks finish in. A frame without tasks spawns nothing,
// and one with a single task runs it on the calling thread.
std::vector<gpu::CommandBuffer> run_queue(std::vector<QueuedCommandBuffer>& queue,
                                          const RenderDevice& device) {
  std::vector<gpu::CommandBuffer> buffers(queue.size());
  std::vector<std::size_t> task_positions;
  for (std::size_t i = 0; i < queue.size(); ++i) {
    if (auto* buffer = std::get_if<gpu::CommandBuffer>(&queue[i])) {
      buffers[i] = std::move(*buffer);
    } else {
      task_positions.push_back(i);
    }
  }
  if (task_positions.empty()) return buffers;
  // A lone task would be waited for by this thread, which helps run the scope's tasks anyway: it
  // runs here, without waking a worker for it.
  if (task_positions.size() == 1) {
    const std::size_t position = task_positions.front();
    CommandBufferGenerationTask task = std::move(std::get<CommandBufferGenerationTask>(queue[position]));
    buffers[position] = task(device);
    return buffers;
  }

  kelvra_tasks::TaskPool& pool =
      kelvra_tasks::ComputeTaskPool::get_or_init([] { return kelvra_tasks::TaskPool(); });
  std::vector<gpu::CommandBuffer> generated =
      pool.scope<gpu::CommandBuffer>([&](const kelvra_tasks::Scope<gpu::CommandBuffer>& scope) {
        for (const std::size_t position : task_positions) {
          scope.spawn_on_pool([task = std::move(std::get<CommandBufferGenerationTask>(queue[position])),
                               device]() mutable { return task(std::move(device)); });
        }
      });
  for (std::size_t i = 0; i < task_positions.size(); ++i)
    buffers[task_positions[i]] = std::move(generated[i]);
  return buffers;
}

}  // namespace render_context_detail

FinishedRenderContext RenderContext::finish() && {
  flush_encoder();
  std::vector<gpu::CommandBuffer> buffers = render_context_detail::run_queue(queue_, render_device_);
  queue_.clear();

  std::optional<DiagnosticsRecorder> recorder;
  if (recorder_) {
    if (recorder_.use_count() != 1) {
      platform::base::panic("diagnostic recorder shouldn't be held longer than necessary");
    }
    recorder.emplace(std::move(*recorder_));
    recorder_.reset();
    const gpu::CommandEncoder encoder = render_device_.gpu_device().create_command_encoder();
    recorder->resolve(encoder);
    buffers.push_back(encoder.finish());
  }
  return FinishedRenderContext{std::move(buffers), std::move(render_device_), std::move(recorder)};
}

}  // namespace kelvra_render::renderer
