#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>

namespace kelvra_ecs::bench {

// Entity counts of the per-entity benchmarks: 1Ki, 64Ki, 1Mi.
inline void sizes(benchmark::internal::Benchmark* b) { b->Arg(1 << 10)->Arg(1 << 16)->Arg(1 << 20); }

// Reports items per second and the time per entity (range(0) entities per iteration).
inline void per_entity(benchmark::State& state) {
  const auto items = static_cast<double>(state.iterations()) * static_cast<double>(state.range(0));
  state.SetItemsProcessed(static_cast<std::int64_t>(items));
  state.counters["per_entity"] = benchmark::Counter(items, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace kelvra_ecs::bench
