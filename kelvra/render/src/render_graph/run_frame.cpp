#include "kelvra_render/diagnostic/internal.hpp"
#include "kelvra_render/diagnostic/shared_render_diagnostics.hpp"
#include "kelvra_render/render_graph/runner.hpp"
#include "kelvra_render/renderer/render_context.hpp"
#include "kelvra_render/renderer/render_device.hpp"

#include <kelvra_ecs/world/world.hpp>

#include <utility>

#include "platform/gpu/gpu.hpp"

namespace kelvra_render::render_graph {

platform::base::Expected<RenderGraphRunner::Recorder, RenderGraphRunnerError> RenderGraphRunner::run(
    const RenderGraph& graph, const renderer::RenderDevice& render_device, Recorder diagnostics_recorder,
    const platform::gpu::Queue& queue, const kelvra_ecs::World& world, Finalizer finalizer,
    platform::gpu::SubmissionIndex* submitted) {
  if (diagnostics_recorder) diagnostics_recorder->begin_frame();

  renderer::RenderContext context(render_device, std::move(diagnostics_recorder));
  // A failure drops the context: what the nodes recorded, the tasks they queued and the recorder
  // go unsubmitted and unrun.
  if (auto ran = run_graph(graph, std::nullopt, context, world, {}, std::nullopt); !ran) {
    return platform::base::Unexpected<RenderGraphRunnerError>(std::move(ran).error());
  }
  // The finalizer's encoder always exists, so even a graph that records nothing submits a buffer.
  const platform::gpu::CommandEncoder& last = context.command_encoder();
  if (finalizer) finalizer(last);
  renderer::FinishedRenderContext finished = std::move(context).finish();
  const platform::gpu::SubmissionIndex index = queue.submit(finished.command_buffers);
  if (submitted != nullptr) *submitted = index;

  if (finished.diagnostics_recorder) {
    const auto& shared = world.resource<diagnostic::SharedRenderDiagnostics>();
    finished.diagnostics_recorder->finish_frame(
        finished.render_device.gpu_device(),
        [slot = shared](diagnostic::internal::RenderDiagnostics diagnostics) {
          slot.replace(std::move(diagnostics));
        });
  }
  return std::move(finished.diagnostics_recorder);
}

}  // namespace kelvra_render::render_graph
