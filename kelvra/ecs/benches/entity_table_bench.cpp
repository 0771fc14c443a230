// Entity sets: the engine's entity table (`Ours`, found through the row) against Abseil's
// flat_hash_set under the entity hash (`Theirs`, the table it replaced first) and the engine's
// general-purpose table under the same hash (`General`, the one it replaced next). Entities come in
// row order (as a frame walks a query) or shuffled; lookups of members in the order they were
// inserted and of entities that are absent, a set rebuilt from nothing (as per-frame sets are), and
// a set of a few entities made, asked and dropped (as a system's local set of the frame's views).
// Read the figures as ratios within one run.

#include "kelvra_ecs/entity/entity.hpp"

#include <platform/base/hash_table.hpp>

#include <absl/container/flat_hash_set.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

namespace kelvra_ecs {
namespace {

using Ours = EntityHashSet;
using Theirs = absl::flat_hash_set<Entity, EntityHash>;
using General = platform::base::hash_table::Set<Entity, EntityHash, std::equal_to<>>;

std::vector<Entity> entities(std::int64_t count, bool shuffled, std::uint32_t first_row = 0) {
  std::vector<Entity> out;
  out.reserve(static_cast<std::size_t>(count));
  for (std::int64_t i = 0; i < count; ++i) out.push_back(Entity::from_index(first_row + static_cast<std::uint32_t>(i)));
  if (shuffled) std::shuffle(out.begin(), out.end(), std::mt19937_64{7});
  return out;
}

template <class Set>
void BM_EntityFind(benchmark::State& state) {
  const std::vector<Entity> members = entities(state.range(0), state.range(1) != 0);
  const std::vector<Entity> absent = entities(state.range(0), false, 1u << 30);
  Set set(members.begin(), members.end());
  const std::vector<Entity>& asked = state.range(2) != 0 ? absent : members;
  for (auto _ : state) {
    std::size_t found = 0;
    for (const Entity entity : asked) found += set.contains(entity) ? 1 : 0;
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

template <class Set>
void BM_EntityRebuild(benchmark::State& state) {
  const std::vector<Entity> members = entities(state.range(0), state.range(1) != 0);
  Set set;
  for (auto _ : state) {
    set.clear();
    for (const Entity entity : members) set.insert(entity);
    benchmark::DoNotOptimize(set.size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

template <class Set>
void BM_EntityLocalSet(benchmark::State& state) {
  const std::vector<Entity> members = entities(state.range(0), false, 4096);
  const std::vector<Entity> absent = entities(state.range(0), false, 1u << 20);
  for (auto _ : state) {
    Set set;
    set.reserve(members.size());
    for (const Entity entity : members) set.insert(entity);
    std::size_t found = 0;
    for (std::size_t i = 0; i < members.size(); ++i) {
      found += set.contains(members[i]) ? 1 : 0;
      found += set.contains(absent[i]) ? 1 : 0;
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Rows: entity count; in order (0) or shuffled (1); members (0) or absent entities (2) asked.
BENCHMARK_TEMPLATE(BM_EntityFind, Ours)->ArgsProduct({{10'000, 1'000'000}, {0, 1}, {0, 1}});
BENCHMARK_TEMPLATE(BM_EntityFind, Theirs)->ArgsProduct({{10'000, 1'000'000}, {0, 1}, {0, 1}});
BENCHMARK_TEMPLATE(BM_EntityFind, General)->ArgsProduct({{10'000, 1'000'000}, {0, 1}, {0, 1}});
BENCHMARK_TEMPLATE(BM_EntityRebuild, Ours)->ArgsProduct({{10'000, 1'000'000}, {0, 1}});
BENCHMARK_TEMPLATE(BM_EntityRebuild, Theirs)->ArgsProduct({{10'000, 1'000'000}, {0, 1}});
BENCHMARK_TEMPLATE(BM_EntityRebuild, General)->ArgsProduct({{10'000, 1'000'000}, {0, 1}});
// Rows: entity count.
BENCHMARK_TEMPLATE(BM_EntityLocalSet, Ours)->Arg(1)->Arg(4)->Arg(16)->Arg(64);
BENCHMARK_TEMPLATE(BM_EntityLocalSet, Theirs)->Arg(1)->Arg(4)->Arg(16)->Arg(64);
BENCHMARK_TEMPLATE(BM_EntityLocalSet, General)->Arg(1)->Arg(4)->Arg(16)->Arg(64);

}  // namespace
}  // namespace kelvra_ecs
