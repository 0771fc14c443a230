#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>

#include "kelvra_render/render_resource/resource_id.hpp"

namespace {

// The floor: one relaxed fetch-and-add on a counter of the same shape as an id kind's.
struct alignas(64) BareCounter {
  std::atomic<std::uint32_t> next{1};
};
BareCounter bare_counter;

void BM_BareRelaxedFetchAdd(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(bare_counter.next.fetch_add(1, std::memory_order_relaxed));
  }
}
BENCHMARK(BM_BareRelaxedFetchAdd);

void BM_BufferIdNext(benchmark::State& state) {
  // A long run takes billions of ids: start each run from 1 so that none reaches the wrap.
  (void)kelvra_render::render_resource::detail::exchange_id_counter(
      kelvra_render::render_resource::IdKind::Buffer, 1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(kelvra_render::render_resource::BufferId::next());
  }
}
BENCHMARK(BM_BufferIdNext);

}  // namespace
