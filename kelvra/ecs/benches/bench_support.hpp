#pragma once

#include "kelvra_ecs/component/component_descriptor.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace kelvra_ecs::bench {

// The components of the entity-level benchmarks: two small table components
// moved together, a third for lookups, and a tag of each storage type for
// structural changes.
struct Position {
  float x = 0, y = 0, z = 0;
};
struct Velocity {
  float x = 1, y = 0, z = 0;
};
struct Health {
  std::int32_t hp = 100;
};
struct TableTag {
  std::int32_t value = 0;
};
struct SparseTag {
  static constexpr StorageType STORAGE_TYPE = StorageType::SparseSet;
  std::int32_t value = 0;
};

// Entity counts of the per-entity benchmarks: 1Ki, 64Ki, 1Mi.
inline void sizes(benchmark::internal::Benchmark* b) { b->Arg(1 << 10)->Arg(1 << 16)->Arg(1 << 20); }

// Reports items per second and the time per entity (range(0) entities per iteration).
inline void per_entity(benchmark::State& state) {
  const auto items = static_cast<double>(state.iterations()) * static_cast<double>(state.range(0));
  state.SetItemsProcessed(static_cast<std::int64_t>(items));
  state.counters["per_entity"] = benchmark::Counter(items, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace kelvra_ecs::bench
