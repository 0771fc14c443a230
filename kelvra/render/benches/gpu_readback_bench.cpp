// One readback per frame on the null device, the whole round: the request with its pooled buffer,
// the copy and its submission, the mapping and the delivery of the event. The baseline is the same
// round with every buffer dropped as soon as it comes back (an idle limit of 0), so each frame makes
// a new GPU buffer: the difference is what the pool saves.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

#include <kelvra_ecs/observer/observer_component.hpp>
#include <kelvra_ecs/world/world.hpp>

#include "kelvra_render/gpu_readback.hpp"
#include "kelvra_render/renderer/render_device.hpp"
#include "kelvra_render/renderer/render_queue.hpp"
#include "platform/gpu/gpu.hpp"
#include "platform/gpu/null.hpp"

namespace gpu_readback_bench {

namespace gpu = platform::gpu;
using namespace kelvra_render::gpu_readback;  // NOLINT

struct Round {
  kelvra_render::renderer::RenderDevice device;
  kelvra_render::renderer::RenderQueue queue;
  kelvra_ecs::World render;
  kelvra_ecs::World main;
  GpuReadbackBufferPool pool;
  gpu::Buffer source;
  kelvra_ecs::Entity target;
  std::size_t delivered = 0;

  static Round make() {
    gpu::InstanceDescriptor instance;
    instance.backends = gpu::Backends::NOOP;
    const gpu::Adapter adapter = gpu::null::adapter(gpu::Instance(instance), gpu::null::Preset::Full);
    auto made = adapter.request_device(gpu::DeviceDescriptor{});
    if (!made) throw std::runtime_error(made.error().message);
    return Round(kelvra_render::renderer::RenderDevice(made->first),
                 kelvra_render::renderer::RenderQueue(made->second));
  }

  Round(kelvra_render::renderer::RenderDevice device_, kelvra_render::renderer::RenderQueue queue_)
      : device(std::move(device_)), queue(std::move(queue_)) {
    render.init_resource<GpuReadbacks>();
    std::vector<std::uint8_t> bytes(1'024, 7);
    gpu::BufferInitDescriptor descriptor;
    descriptor.contents = bytes;
    descriptor.usage = gpu::BufferUsages::COPY_SRC | gpu::BufferUsages::STORAGE;
    source = device.gpu_device().create_buffer_init(descriptor);
    target = main.spawn_empty().id();
    main.add_observer([this](kelvra_ecs::On<ReadbackComplete> done) { delivered += done->data.size(); });
  }

  void frame(std::size_t max_unused_frames) {
    GpuReadbacks& readbacks = render.resource_mut<GpuReadbacks>();
    deliver_readbacks(main, readbacks, pool, max_unused_frames);
    readbacks.pending_copies.push_back(
        *make_buffer_readback(target, source, ReadbackRange{1'000, 24}, pool, device));
    const gpu::CommandEncoder encoder = device.gpu_device().create_command_encoder();
    submit_readback_commands(render, encoder);
    const gpu::CommandBuffer commands = encoder.finish();
    (void)queue.value().submit(std::span<const gpu::CommandBuffer>(&commands, 1));
    map_readback_buffers(readbacks);
  }
};

void run(benchmark::State& state, std::size_t max_unused_frames) {
  Round round = Round::make();
  for (auto _ : state) round.frame(max_unused_frames);
  benchmark::DoNotOptimize(round.delivered);
  state.SetItemsProcessed(state.iterations());
}

void BM_ReadbackRoundNewBufferEachFrame(benchmark::State& state) { run(state, 0); }
BENCHMARK(BM_ReadbackRoundNewBufferEachFrame);

void BM_ReadbackRoundPooled(benchmark::State& state) { run(state, 10); }
BENCHMARK(BM_ReadbackRoundPooled);

}  // namespace gpu_readback_bench
