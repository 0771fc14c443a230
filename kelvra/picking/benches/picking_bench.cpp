// The costs of the picking types that do not depend on a backend: a type-information request
// after the first (a non-generic type's once-cell, and the pair list's read-locked generic cell)
// beside the primitive each stands on, and inserting PointerId with its three requirements
// beside inserting the four components as one bundle; registering the 34 picking types in start-up
// node order into a fresh registry beside the application registry's cost per type; and building a
// PointerPress from a dynamic struct through its component record beside the typed insert.

#include <kelvra_picking/kelvra_picking.hpp>
#include <kelvra_picking/reflect/backend.hpp>
#include <kelvra_picking/reflect/events.hpp>
#include <kelvra_picking/reflect/hover.hpp>
#include <kelvra_picking/reflect/input.hpp>
#include <kelvra_picking/reflect/picking.hpp>
#include <kelvra_picking/reflect/pointer.hpp>

#include <kelvra_ecs/bundle/bundle.hpp>
#include <kelvra_ecs/entity/entity_mapper.hpp>
#include <kelvra_ecs/reflect/app_type_registry.hpp>
#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_reflect/cell.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/type/automatic.hpp>
#include <kelvra_reflect/type/type_id.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <platform/base/hash.hpp>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <array>
#include <atomic>
#include <cstdint>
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

// The 34 picking types in start-up node order, each registered with its field types.
template <class... Ts>
constexpr std::array<void (*)(kr::TypeRegistry&), sizeof...(Ts)> registrations() {
  return {&kr::RegisterForReflection<Ts>::register_type...};
}
namespace kp = kelvra_picking;
constexpr auto PICKING_NODES =
    registrations<kp::pointer::PointerId, kp::pointer::PointerPress, kp::pointer::PressDirection,
                  kp::pointer::PointerButton, kp::pointer::PointerLocation, kp::pointer::Location,
                  kp::pointer::PointerAction, kp::pointer::PointerInput, kp::pointer::PointerInteraction,
                  kp::events::Cancel, kp::events::Over, kp::events::Out, kp::events::Press,
                  kp::events::Release, kp::events::Click, kp::events::Move, kp::events::DragStart,
                  kp::events::Drag, kp::events::DragEnd, kp::events::DragEnter, kp::events::DragOver,
                  kp::events::DragLeave, kp::events::DragDrop, kp::events::DragEntry, kp::events::Scroll,
                  kp::hover::PickingInteraction, kp::hover::DirectlyHovered, kp::hover::Hovered,
                  kp::input::PointerInputSettings, kp::backend::PointerHits, kp::backend::HitData,
                  kp::Pickable, kp::PickingSettings, kp::backend::ray::RayId>();

// Items: registered types, the field types that enter with them included.
void BM_RegisterPickingTypesInNodeOrder(benchmark::State& state) {
  kelvra_reflect::usize registered = 0;
  for (auto _ : state) {
    kr::TypeRegistry registry = kr::TypeRegistry::empty();
    for (auto* register_fn : PICKING_NODES) register_fn(registry);
    registered = registry.len();
    benchmark::DoNotOptimize(registry);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * registered));
}
BENCHMARK(BM_RegisterPickingTypesInNodeOrder)->Unit(benchmark::kMicrosecond);

// Items: the types the application registry ends with (built-ins and every start-up node linked here).
void BM_AppTypeRegistryPerType(benchmark::State& state) {
  kelvra_reflect::usize registered = 0;
  for (auto _ : state) {
    kelvra_ecs::reflect::AppTypeRegistry registry =
        kelvra_ecs::reflect::AppTypeRegistry::new_with_derived_types();
    registered = registry.read()->len();
    benchmark::DoNotOptimize(registry);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * registered));
}
BENCHMARK(BM_AppTypeRegistryPerType)->Unit(benchmark::kMicrosecond);

class SameEntity final : public kelvra_ecs::EntityMapper {
 public:
  Entity get_mapped(Entity source) override { return source; }
  void set_mapped(Entity, Entity) override {}
};

// A PointerPress built from a dynamic struct of one field on each of 10,000 entities without one.
void BM_ApplyOrInsertMappedPointerPress(benchmark::State& state) {
  kr::TypeRegistry registry = kr::TypeRegistry::empty();
  registry.register_type<PointerPress>();
  const auto& record =
      *registry.get_type_data<kelvra_ecs::reflect::ReflectComponent>(kr::type_id_of<PointerPress>());
  kr::DynamicStruct value;
  value.insert("secondary", true);
  SameEntity mapper;
  for (auto _ : state) {
    state.PauseTiming();
    World world;
    std::vector<Entity> entities;
    entities.reserve(ENTITIES);
    for (int i = 0; i < ENTITIES; ++i) entities.push_back(world.spawn_empty().id());
    world.entity_mut(world.spawn_empty().id()).insert(PointerPress{});  // registration and archetype
    state.ResumeTiming();
    for (Entity entity : entities) {
      kelvra_ecs::EntityWorldMut handle = world.entity_mut(entity);
      record.apply_or_insert_mapped(handle, value, registry, mapper, kelvra_ecs::RelationshipHookMode::Run);
    }
    benchmark::DoNotOptimize(world.entities().len());
  }
  state.SetItemsProcessed(state.iterations() * ENTITIES);
}
BENCHMARK(BM_ApplyOrInsertMappedPointerPress)->Unit(benchmark::kMicrosecond);

void BM_TypedInsertPointerPress(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    World world;
    std::vector<Entity> entities;
    entities.reserve(ENTITIES);
    for (int i = 0; i < ENTITIES; ++i) entities.push_back(world.spawn_empty().id());
    world.entity_mut(world.spawn_empty().id()).insert(PointerPress{});
    state.ResumeTiming();
    for (Entity entity : entities) world.entity_mut(entity).insert(PointerPress{false, true, false});
    benchmark::DoNotOptimize(world.entities().len());
  }
  state.SetItemsProcessed(state.iterations() * ENTITIES);
}
BENCHMARK(BM_TypedInsertPointerPress)->Unit(benchmark::kMicrosecond);

}  // namespace picking_bench
