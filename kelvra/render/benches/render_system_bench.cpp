/*
 * Times CPU work on the no-op GPU back end. Each benchmark gets its device and queue from
 * `null_gpu` before its timed loop, so that set-up stays out of the result. The frame benchmarks
 * run one world over and over, with the time sender stored inside the world and the receiver held
 * beside it. The two finish benchmarks build a fresh context in each iteration and use the same
 * argument, 4, which keeps their times comparable.
 */
#include <benchmark/benchmark.h>

#include <kelvra_ecs/world/world.hpp>
#include <kelvra_tasks/task_pool.hpp>
#include <kelvra_tasks/usages.hpp>
#include <kelvra_time/time_channel.hpp>

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "kelvra_render/diagnostic/install.hpp"
#include "kelvra_render/diagnostic/internal.hpp"
#include "kelvra_render/render_graph/graph.hpp"
#include "kelvra_render/renderer/render_context.hpp"
#include "kelvra_render/renderer/render_device.hpp"
#include "kelvra_render/renderer/render_queue.hpp"
#include "kelvra_render/renderer/render_system.hpp"
#include "kelvra_render/view/window.hpp"
#include "platform/gpu/gpu.hpp"
#include "platform/gpu/null.hpp"

// One frame of an empty render world (no nodes, no windows) through the render system, against
// the least a frame costs on the GPU layer: one encoder finished and submitted. And the render
// context's finish with generation tasks, against the same number of buffers recorded in place.
namespace render_system_bench {

namespace gpu = platform::gpu;
using kelvra_render::renderer::RenderContext;
using kelvra_render::renderer::RenderDevice;
using kelvra_render::renderer::RenderQueue;

std::pair<RenderDevice, RenderQueue> null_gpu() {
  gpu::InstanceDescriptor instance;
  instance.backends = gpu::Backends::NOOP;
  const auto adapter = gpu::null::adapter(gpu::Instance(instance), gpu::null::Preset::Full);
  auto made = adapter.request_device({});
  return {RenderDevice(made->first), RenderQueue(made->second)};
}

// An empty render world; the main world's end of the time channel is drained every frame.
struct EmptyRenderWorld {
  kelvra_ecs::World world;
  // Empty until the constructor body has created the channel; the optional lets the member exist
  // before there is a receiver to hold.
  std::optional<kelvra_time::TimeReceiver> receiver;

  explicit EmptyRenderWorld(bool with_recorder) {
    auto [device, queue] = null_gpu();
    world.init_resource<kelvra_render::render_graph::RenderGraph>();
    world.init_resource<kelvra_render::view::window::ExtractedWindows>();
    // The recorder is given the local device and queue, so it has to be installed before the two
    // moves below leave them moved-from.
    if (with_recorder) kelvra_render::diagnostic::install_diagnostics_recorder(world, device, queue);
    world.insert_resource(std::move(device));
    world.insert_resource(std::move(queue));
    auto [sender, made_receiver] = kelvra_time::create_time_channels();
    world.insert_resource(std::move(sender));
    receiver.emplace(std::move(made_receiver));
  }
};

void BM_SubmitOneEncoder(benchmark::State& state) {
  const auto [device, queue] = null_gpu();
  for (auto _ : state) {
    // A new encoder in each iteration, since `finish` ends the one it is called on.
    const gpu::CommandEncoder encoder = device.gpu_device().create_command_encoder();
    benchmark::DoNotOptimize(queue.value().submit(encoder.finish()));
  }
}
BENCHMARK(BM_SubmitOneEncoder);

void BM_RenderSystemEmptyWorld(benchmark::State& state) {
  EmptyRenderWorld render(false);
  for (auto _ : state) {
    kelvra_render::renderer::render_system(render.world);
    // The receive sits inside the timed loop, so its cost counts as part of the frame.
    benchmark::DoNotOptimize(render.receiver->try_recv());
  }
}
BENCHMARK(BM_RenderSystemEmptyWorld);

// With a recorder on a device without query features: its frame bookkeeping and resolve buffer.
void BM_RenderSystemEmptyWorldWithRecorder(benchmark::State& state) {
  EmptyRenderWorld render(true);
  for (auto _ : state) {
    kelvra_render::renderer::render_system(render.world);
    benchmark::DoNotOptimize(render.receiver->try_recv());
  }
}
BENCHMARK(BM_RenderSystemEmptyWorldWithRecorder);

// Finishes an encoder without recording any commands, so the generation tasks mainly measure
// handing work out and collecting the buffers.
gpu::CommandBuffer record(const RenderDevice& device) {
  const gpu::CommandEncoder encoder = device.gpu_device().create_command_encoder();
  return encoder.finish();
}

void BM_FinishRecordedInPlace(benchmark::State& state) {
  const auto [device, queue] = null_gpu();
  const auto count = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    // `finish` is called on an rvalue and uses the context up, so each iteration needs its own;
    // building it is timed here and in the task version alike.
    RenderContext context(device, std::nullopt);
    for (std::size_t i = 0; i < count; ++i) {
      (void)context.command_encoder();
      // Closes the encoder just asked for, so the next round has to open another. With argument 4
      // that makes four rounds before one `finish`.
      context.flush_encoder();
    }
    benchmark::DoNotOptimize(std::move(context).finish());
  }
}
BENCHMARK(BM_FinishRecordedInPlace)->Arg(4);

void BM_FinishGenerationTasks(benchmark::State& state) {
  const auto [device, queue] = null_gpu();
  (void)kelvra_tasks::ComputeTaskPool::get_or_init([] { return kelvra_tasks::TaskPool(); });
  const auto count = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    RenderContext context(device, std::nullopt);
    for (std::size_t i = 0; i < count; ++i) {
      // The lambda captures nothing and takes the device by value, so the task does not depend on
      // the locals of this loop.
      context.add_command_buffer_generation_task([](RenderDevice d) { return record(d); });
    }
    benchmark::DoNotOptimize(std::move(context).finish());
  }
  // Reported beside the time because the number of pool threads limits how far the 4 tasks can
  // overlap. `get` relies on the `get_or_init` before the loop.
  state.counters["workers"] = static_cast<double>(kelvra_tasks::ComputeTaskPool::get().worker_count());
}
BENCHMARK(BM_FinishGenerationTasks)->Arg(4);

}  // namespace render_system_bench
