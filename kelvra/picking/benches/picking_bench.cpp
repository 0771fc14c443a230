// The costs of the picking types that do not depend on a backend: a type-information request
// after the first (a non-generic type's once-cell, and the pair list's read-locked generic cell)
// beside the primitive each stands on, and inserting PointerId with its three requirements
// beside inserting the four components as one bundle.

#include <kelvra_picking/kelvra_picking.hpp>
#include <kelvra_picking/reflect/pointer.hpp>

#include <kelvra_ecs/bundle/bundle.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_reflect/cell.hpp>
#include <kelvra_reflect/type/type_id.hpp>

#include <platform/base/hash.hpp>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace picking_bench {

namespace kr = kelvra_reflect;
using kelvra_ecs::Entity;
using kelvra_ecs::World;
using kelvra_picking::pointer::PointerId;
using kelvra_picking::pointer::PointerInteraction;
using kelvra_picking::pointer::PointerLocation;
using kelvra_picking::pointer::PointerPress;

constexpr int ENTITIES = 10'000;

// Freed memory stays with the process, so that each run's fresh world does not pay the kernel's
// page faults again.
const bool KEEP_FREED_MEMORY = [] {
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
  return true;
}();

void BM_TypeInfoPointerId(benchmark::State& state) {
  benchmark::DoNotOptimize(&kr::type_info<PointerId>());
  for (auto _ : state) benchmark::DoNotOptimize(&kr::type_info<PointerId>());
}
BENCHMARK(BM_TypeInfoPointerId);

void BM_AtomicPointerAcquireLoad(benchmark::State& state) {
  static int target = 0;
  static std::atomic<const int*> cell{&target};
  for (auto _ : state) benchmark::DoNotOptimize(cell.load(std::memory_order_acquire));
}
BENCHMARK(BM_AtomicPointerAcquireLoad);

void BM_TypeInfoPairList(benchmark::State& state) {
  benchmark::DoNotOptimize(&kr::type_info<kelvra_picking::backend::EntityHits>());
  for (auto _ : state) benchmark::DoNotOptimize(&kr::type_info<kelvra_picking::backend::EntityHits>());
}
BENCHMARK(BM_TypeInfoPairList);

// The same lookup done by hand: a shared lock over a map keyed by type id holding as many entries as
// the list family's cell holds in this program (the pair list and the list of entities that the
// ECS reflection may build).
void BM_SharedLockMapLookup(benchmark::State& state) {
  std::shared_mutex mutex;
  platform::base::HashMap<kr::TypeId, const void*, kr::TypeIdHash> map;
  static int item = 0;
  map.emplace(kr::type_id_of<kelvra_picking::backend::EntityHits>(), &item);
  map.emplace(kr::type_id_of<std::vector<Entity>>(), &item);
  const kr::TypeId key = kr::type_id_of<kelvra_picking::backend::EntityHits>();
  for (auto _ : state) {
    std::shared_lock lock(mutex);
    const auto found = map.find(key);
    benchmark::DoNotOptimize(found == map.end() ? nullptr : found->second);
  }
}
BENCHMARK(BM_SharedLockMapLookup);

// Entities spawned empty, then given a PointerId alone: the requirements come with it.
void BM_InsertPointerIdWithRequirements(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    World world;
    std::vector<Entity> entities;
    entities.reserve(ENTITIES);
    for (int i = 0; i < ENTITIES; ++i) entities.push_back(world.spawn_empty().id());
    world.entity_mut(world.spawn_empty().id()).insert(PointerId{});  // registration and archetype
    state.ResumeTiming();
    for (Entity entity : entities) world.entity_mut(entity).insert(PointerId::touch(entity.index()));
    benchmark::DoNotOptimize(world.entities().len());
  }
  state.SetItemsProcessed(state.iterations() * ENTITIES);
}
BENCHMARK(BM_InsertPointerIdWithRequirements)->Unit(benchmark::kMicrosecond);

// The same four components inserted as one bundle.
void BM_InsertFourComponentBundle(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    World world;
    std::vector<Entity> entities;
    entities.reserve(ENTITIES);
    for (int i = 0; i < ENTITIES; ++i) entities.push_back(world.spawn_empty().id());
    world.entity_mut(world.spawn_empty().id())
        .insert(kelvra_ecs::bundle(PointerId{}, PointerLocation{}, PointerPress{}, PointerInteraction{}));
    state.ResumeTiming();
    for (Entity entity : entities) {
      world.entity_mut(entity).insert(kelvra_ecs::bundle(PointerId::touch(entity.index()), PointerLocation{},
                                                         PointerPress{}, PointerInteraction{}));
    }
    benchmark::DoNotOptimize(world.entities().len());
  }
  state.SetItemsProcessed(state.iterations() * ENTITIES);
}
BENCHMARK(BM_InsertFourComponentBundle)->Unit(benchmark::kMicrosecond);

}  // namespace picking_bench
