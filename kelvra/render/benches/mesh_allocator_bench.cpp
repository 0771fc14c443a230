/*
 * Measures on a null device what it costs to allocate 10,000 new triangle meshes at once, and sets
 * that beside a bare slot allocator handing out as many runs. The extraction is built once and
 * read by each iteration, while the allocator under test is made anew each time, so every round
 * starts with nothing placed. Construction and teardown happen with the timer paused, which keeps
 * them out of the figures.
 */
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

#include <kelvra_mesh/mesh.hpp>
#include <platform/base/range_allocator.hpp>
#include <platform/gpu/gpu.hpp>
#include <platform/gpu/null.hpp>

#include "kelvra_render/mesh/allocator.hpp"
#include "kelvra_render/renderer/render_device.hpp"
#include "kelvra_render/renderer/render_queue.hpp"

namespace mesh_allocator_bench {

namespace gpu = platform::gpu;
using kelvra_render::mesh::RenderMesh;
using kelvra_render::mesh::allocator::MeshAllocator;
using kelvra_render::mesh::allocator::MeshAllocatorSettings;
using kelvra_render::mesh::allocator::MeshId;

constexpr std::uint32_t MESHES = 10'000;

struct NullDevice {
  kelvra_render::renderer::RenderDevice device;
  kelvra_render::renderer::RenderQueue queue;
};

NullDevice null_device() {
  gpu::InstanceDescriptor descriptor;
  descriptor.backends = gpu::Backends::NOOP;
  const gpu::Instance instance(descriptor);
  auto made = gpu::null::adapter(instance, gpu::null::Preset::Full).request_device(gpu::DeviceDescriptor{});
  if (!made) throw std::runtime_error(made.error().message);
  return NullDevice{kelvra_render::renderer::RenderDevice(made->first),
                    kelvra_render::renderer::RenderQueue(made->second)};
}

// A frame's extraction of `MESHES` new triangles of positions: one layout, 3 slots each.
kelvra_render::ExtractedAssets<RenderMesh> new_triangles() {
  kelvra_render::ExtractedAssets<RenderMesh> extracted;
  extracted.extracted.reserve(MESHES);
  for (std::uint32_t i = 0; i < MESHES; ++i) {
    kelvra_mesh::Mesh mesh(gpu::PrimitiveTopology::TriangleList, kelvra_asset::RenderAssetUsages());
    // Three positions of 12 bytes make 36 bytes of vertices per mesh, or 360,000 for the batch.
    // The index goes into z, so no two meshes hold the same data.
    const std::array<std::array<float, 3>, 3> positions = {
        {{0.0F, 0.0F, float(i)}, {1.0F, 0.0F, float(i)}, {0.0F, 1.0F, float(i)}}};
    mesh.insert_attribute(kelvra_mesh::Mesh::ATTRIBUTE_POSITION,
                          std::span<const std::array<float, 3>>(positions));
    const MeshId id(kelvra_asset::AssetIndex{0, i});
    extracted.extracted.emplace_back(id, std::move(mesh));
    // The same id must go into both collections, the list that carries the mesh and the set of
    // added ids.
    extracted.added.insert(id);
  }
  return extracted;
}

// The allocator's frame for the new meshes: place, make the slab's buffer, write the vertices.
void BM_AllocateAndFreeMeshes(benchmark::State& state) {
  // This variable hides the namespace alias of the same name, yet gpu::PollType below still
  // resolves, because the lookup of a name before :: skips variables.
  const NullDevice gpu = null_device();
  const MeshAllocatorSettings settings;
  const kelvra_render::ExtractedAssets<RenderMesh> extracted = new_triangles();
  for (auto _ : state) {
    state.PauseTiming();
    // The optional lets destruction happen at a chosen point while the timer is paused; a plain
    // local would be destroyed at the end of the loop body, after ResumeTiming.
    std::optional<MeshAllocator> allocator(std::in_place);
    state.ResumeTiming();
    allocator->allocate_and_free(extracted, settings, gpu.device, gpu.queue);
    benchmark::DoNotOptimize(allocator->vertex_slab_of_mesh.size());
    state.PauseTiming();
    allocator.reset();
    (void)gpu.device.gpu_device().poll(gpu::PollType::Wait);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * MESHES);
}
BENCHMARK(BM_AllocateAndFreeMeshes)->Unit(benchmark::kMicrosecond);

// The baseline: the slab's slot allocator alone taking the same 10,000 runs of 3 slots.
void BM_SlotAllocatorAlone(benchmark::State& state) {
  // A general slab's slot allocator for 12-byte slots: ⌈512 MiB ÷ 12⌉ slots.
  constexpr std::uint32_t CAPACITY = 44'739'243;
  for (auto _ : state) {
    state.PauseTiming();
    std::optional<platform::base::RangeAllocator> slots(std::in_place, CAPACITY, 131'072);
    state.ResumeTiming();
    // The runs take 30,000 slots in all, far below CAPACITY, so running out of space plays no part
    // in the timing.
    for (std::uint32_t i = 0; i < MESHES; ++i) benchmark::DoNotOptimize(slots->allocate(3));
    state.PauseTiming();
    slots.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * MESHES);
}
BENCHMARK(BM_SlotAllocatorAlone)->Unit(benchmark::kMicrosecond);

}  // namespace mesh_allocator_bench
