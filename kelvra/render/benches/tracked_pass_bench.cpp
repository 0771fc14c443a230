/*
 * Measures what a tracked pass spends on a bind call that repeats the current state, next to a
 * hand-written comparison of the same data. `Setup` opens a pass and binds a group and a vertex
 * buffer once; the tracked benchmarks then repeat exactly those calls. The bare benchmarks compare
 * a prepared slot with an equal key, so both sides take the path where everything matches. Inputs
 * pass through `DoNotOptimize` in each iteration to keep the compiler from working out the answer
 * in advance.
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

#include "kelvra_render/render_phase/tracked_render_pass.hpp"
#include "kelvra_render/renderer/render_device.hpp"
#include "platform/gpu/gpu.hpp"
#include "platform/gpu/null.hpp"

namespace tracked_pass_bench {

namespace gpu = platform::gpu;
namespace rr = kelvra_render::render_resource;
using kelvra_render::render_phase::draw_state::TrackedRenderPass;

// A null device, a bind group with one dynamic uniform offset, a vertex buffer and an open
// tracked pass over a colour target with both already bound.
struct Setup {
  gpu::Device device;
  std::optional<kelvra_render::renderer::RenderDevice> render_device;
  std::optional<rr::BindGroup> group;
  std::optional<rr::Buffer> vertices;
  // Declared before `pass`, so the pass is destroyed first: members go in reverse order of
  // declaration.
  gpu::CommandEncoder encoder;
  std::optional<TrackedRenderPass> pass;
  // The one dynamic offset. The binding covers 16 bytes, so with offset 256 it ends at byte 272,
  // inside the 512-byte buffer.
  std::array<std::uint32_t, 1> offsets{256};

  Setup() {
    gpu::InstanceDescriptor instance;
    instance.backends = gpu::Backends::NOOP;
    auto made = gpu::null::adapter(gpu::Instance(instance), gpu::null::Preset::Full).request_device({});
    if (!made) throw std::runtime_error(made.error().message);
    device = made->first;
    render_device.emplace(device);
    // The `true` gives the uniform binding a dynamic offset, which is why `set_bind_group` is
    // passed an array of one offset.
    const auto layout = device.create_bind_group_layout(
        {"globals",
         {{0, gpu::ShaderStages::FRAGMENT, gpu::BindingType::uniform_buffer(true), std::nullopt}}});
    const auto globals = device.create_buffer({"globals", 512, gpu::BufferUsages::UNIFORM, false});
    group.emplace(rr::BindGroupId::next(),
                  device.create_bind_group({"globals", layout, {{0, gpu::BufferBinding{globals, 0, 16}}}}));
    vertices.emplace(or_panic(render_device->create_buffer({"vertices", 96, gpu::BufferUsages::VERTEX, false})));
    gpu::TextureDescriptor texture;
    texture.size = {16, 16, 1};
    texture.format = gpu::TextureFormat::Rgba8Unorm;
    texture.usage = gpu::TextureUsages::RENDER_ATTACHMENT;
    const auto target = device.create_texture(texture).create_view({});
    gpu::RenderPassDescriptor d;
    d.color_attachments.push_back(gpu::RenderPassColorAttachment{
        target, std::nullopt, {gpu::LoadOp<gpu::Color>::clear({0, 0, 0, 1}), gpu::StoreOp::Store}});
    encoder = device.create_command_encoder();
    pass.emplace(*render_device, encoder.begin_render_pass(d));
    // These two calls fill the tracked state. The benchmarks must pass the same slot, group,
    // offsets and slice, or they would time a real bind instead of a repeated one.
    pass->set_bind_group(0, *group, offsets);
    pass->set_vertex_buffer(0, rr::BufferSlice(*vertices, 0, 96));
  }
};

// The floor: a slot of the same shape compared by hand.
struct BareSlot {
  std::optional<std::uint32_t> id;
  std::vector<std::uint32_t> offsets;
};

void BM_BareBindGroupComparison(benchmark::State& state) {
  // Four slots with only the first filled. Index 0 is below 4, id 7 equals 7 and the single offset
  // 256 matches, so `same` is true and no test is cut short.
  const std::vector<BareSlot> slots{{7U, {256}}, {}, {}, {}};
  std::size_t index = 0;
  std::uint32_t id = 7;
  const std::array<std::uint32_t, 1> offsets{256};
  std::span<const std::uint32_t> given = offsets;
  for (auto _ : state) {
    benchmark::DoNotOptimize(index);
    benchmark::DoNotOptimize(id);
    benchmark::DoNotOptimize(given);
    // The bounds test comes first, so a bad index never reaches `slots[index]`; an empty id
    // compares unequal to any number.
    const bool same =
        index < slots.size() && slots[index].id == id && std::ranges::equal(slots[index].offsets, given);
    benchmark::DoNotOptimize(same);
  }
}
BENCHMARK(BM_BareBindGroupComparison);

void BM_TrackedBindGroupSkipped(benchmark::State& state) {
  Setup setup;
  std::size_t index = 0;
  // Held as a pointer so that `DoNotOptimize` can hide which group is passed without copying the
  // group.
  const rr::BindGroup* group = &*setup.group;
  std::span<const std::uint32_t> given = setup.offsets;
  for (auto _ : state) {
    benchmark::DoNotOptimize(index);
    benchmark::DoNotOptimize(group);
    benchmark::DoNotOptimize(given);
    setup.pass->set_bind_group(index, *group, given);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_TrackedBindGroupSkipped);

struct BareKey {
  std::uint32_t id;
  std::uint64_t offset;
  std::uint64_t size;
  friend bool operator==(const BareKey&, const BareKey&) = default;
};

void BM_BareVertexBufferComparison(benchmark::State& state) {
  // Eight slots with only the first filled. The key {3, 0, 96} equals it in all three fields, so
  // the whole comparison runs.
  const std::vector<std::optional<BareKey>> slots{BareKey{3, 0, 96}, {}, {}, {}, {}, {}, {}, {}};
  std::size_t index = 0;
  BareKey key{3, 0, 96};
  for (auto _ : state) {
    benchmark::DoNotOptimize(index);
    benchmark::DoNotOptimize(key);
    const bool same = index < slots.size() && slots[index] == key;
    benchmark::DoNotOptimize(same);
  }
}
BENCHMARK(BM_BareVertexBufferComparison);

void BM_TrackedVertexBufferSkipped(benchmark::State& state) {
  Setup setup;
  std::size_t index = 0;
  const rr::Buffer* buffer = &*setup.vertices;
  for (auto _ : state) {
    benchmark::DoNotOptimize(index);
    benchmark::DoNotOptimize(buffer);
    // The slice is rebuilt in each iteration, so its construction is timed too. Offset 0 and size
    // 96 repeat the binding made in `Setup`.
    setup.pass->set_vertex_buffer(index, rr::BufferSlice(*buffer, 0, 96));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_TrackedVertexBufferSkipped);

}  // namespace tracked_pass_bench
