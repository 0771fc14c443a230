/*
 * Times two costs of the visibility range table on a null device: uploading its entries and
 * rebuilding it from scratch. `band` supplies the same repeating ranges to all four benchmarks,
 * and each table operation is paired with a plain vector doing a similar amount of copying.
 * Devices, bands and the first fill are prepared before the timed loops, and the output vectors
 * reserve their space there, so the baselines do not allocate while timed.
 */
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

#include "kelvra_render/renderer/render_device.hpp"
#include "kelvra_render/renderer/render_queue.hpp"
#include "kelvra_render/view/visibility/range.hpp"
#include "platform/gpu/gpu.hpp"
#include "platform/gpu/null.hpp"

namespace visibility_range_bench {

namespace gpu = platform::gpu;
using kelvra_ecs::Entity;
using kelvra_render::sync_world::MainEntity;
using kelvra_render::view::visibility::RenderVisibilityEntityInfo;
using kelvra_render::view::visibility::RenderVisibilityRanges;
using kelvra_render::view::visibility::range::VisibilityRange;

constexpr std::size_t ENTITIES = 10'000;
// Keep this even. `band` takes its fade from the parity of i and its distance from i % DISTINCT;
// with an odd value, i and i + DISTINCT would differ in fade and there would be more distinct
// bands than this.
constexpr std::size_t DISTINCT = 100;

struct NullDevice {
  kelvra_render::renderer::RenderDevice device;
  kelvra_render::renderer::RenderQueue queue;
};

// A null device in storage mode: the write is one queue write into a buffer the back end keeps.
NullDevice null_device() {
  gpu::InstanceDescriptor instance;
  instance.backends = gpu::Backends::NOOP;
  const gpu::Instance made_instance(instance);
  const gpu::Adapter adapter = gpu::null::adapter(made_instance, gpu::null::Preset::Full);
  auto made = adapter.request_device(gpu::DeviceDescriptor{});
  // A failed request becomes an exception here, before either half of the result is read.
  if (!made) throw std::runtime_error(made.error().message);
  return NullDevice{kelvra_render::renderer::RenderDevice(made->first),
                    kelvra_render::renderer::RenderQueue(made->second)};
}

// Entity i's band: one of 100, some fading, some abrupt.
VisibilityRange band(std::size_t i) {
  // Band 2 has k = 2 and no fade: margins 2 to 2 and 102 to 102. Band 3 fades over 5: margins 3 to
  // 8 and 103 to 108. Entity 103 gets the same band as entity 3.
  const auto k = static_cast<float>(i % DISTINCT);
  const float fade = i % 2 == 0 ? 0.0F : 5.0F;
  return VisibilityRange({k, k + fade}, {k + 100.0F, k + 100.0F + fade});
}

RenderVisibilityRanges filled() {
  RenderVisibilityRanges ranges;
  for (std::size_t i = 0; i < ENTITIES; ++i) {
    // Each i makes a different entity, while the bands repeat, so 100 entities share each band.
    ranges.insert(MainEntity{Entity::from_index(static_cast<std::uint32_t>(i))}, band(i));
  }
  return ranges;
}

// Baseline of the write: the same 100 entries copied straight into a vector.
void BM_WriteHundredEntriesIntoVector(benchmark::State& state) {
  std::vector<vecmath::Vec4> entries;
  for (std::size_t i = 0; i < DISTINCT; ++i) {
    const VisibilityRange r = band(i);
    entries.push_back({r.start_margin.start, r.start_margin.end, r.end_margin.start, r.end_margin.end});
  }
  std::vector<vecmath::Vec4> out;
  out.reserve(DISTINCT);
  for (auto _ : state) {
    // `clear` keeps the reserved capacity, so the pushes only copy.
    out.clear();
    for (const vecmath::Vec4& e : entries) out.push_back(e);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_WriteHundredEntriesIntoVector);

// One dirty frame's upload of the table of 10,000 entities and 100 distinct bands.
void BM_WriteRenderVisibilityRanges(benchmark::State& state) {
  const NullDevice gpu = null_device();
  RenderVisibilityRanges ranges = filled();
  for (auto _ : state) {
    // Set again before each call, so that every iteration presents the table as changed whatever
    // the previous write did to the flag.
    ranges.buffer_dirty = true;
    kelvra_render::view::visibility::range::write_visibility_ranges(gpu.device, gpu.queue, ranges);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_WriteRenderVisibilityRanges);

// Baseline of the rebuild: 10,000 records pushed into a vector, no lookup.
void BM_PushTenThousandRecordsIntoVector(benchmark::State& state) {
  std::vector<VisibilityRange> bands;
  // Computed in advance to keep the arithmetic of `band` out of the timed loop.
  for (std::size_t i = 0; i < ENTITIES; ++i) bands.push_back(band(i));
  std::vector<std::pair<MainEntity, RenderVisibilityEntityInfo>> out;
  out.reserve(ENTITIES);
  for (auto _ : state) {
    out.clear();
    for (std::size_t i = 0; i < ENTITIES; ++i) {
      // The index is at most 99, so the cast to 16 bits loses nothing. The abrupt test is timed as
      // part of making the record.
      out.emplace_back(
          MainEntity{Entity::from_index(static_cast<std::uint32_t>(i))},
          RenderVisibilityEntityInfo{static_cast<std::uint16_t>(i % DISTINCT),
                                     kelvra_render::view::visibility::range::is_abrupt(bands[i])});
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PushTenThousandRecordsIntoVector);

// A changed frame's rebuild of the table that extraction does: clear, then 10,000 inserts.
void BM_RebuildRenderVisibilityRanges(benchmark::State& state) {
  std::vector<VisibilityRange> bands;
  for (std::size_t i = 0; i < ENTITIES; ++i) bands.push_back(band(i));
  // Starts full, so the first `clear` has as many entities to remove as the later ones.
  RenderVisibilityRanges ranges = filled();
  for (auto _ : state) {
    ranges.clear();
    for (std::size_t i = 0; i < ENTITIES; ++i) {
      ranges.insert(MainEntity{Entity::from_index(static_cast<std::uint32_t>(i))}, bands[i]);
    }
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_RebuildRenderVisibilityRanges);

}  // namespace visibility_range_bench
