// Component reflection against typed insertion: apply_or_insert_mapped of a
// transform-like struct given as a dynamic struct (as a scene spawn writes
// it) on 10,000 entities, beside the typed insert of the same values.

#include "kelvra_ecs/reflect/app_type_registry.hpp"
#include "kelvra_ecs/reflect/component.hpp"
#include "kelvra_ecs/world/world.hpp"

#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <platform/vecmath/vecmath.hpp>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <memory>
#include <vector>

namespace reflect_bench {

using kelvra_ecs::Entity;
using kelvra_ecs::World;
using kelvra_ecs::reflect::ReflectComponent;
using vecmath::Quat;
using vecmath::Vec3;

// Three vector-like fields, laid out as a transform.
struct BenchTransform {
  Vec3 translation = Vec3(0.0F, 0.0F, 0.0F);
  Quat rotation = Quat::IDENTITY;
  Vec3 scale = Vec3(1.0F, 1.0F, 1.0F);
};
KELVRA_REFLECT_STRUCT(BenchTransform, KELVRA_NAMED_PATH("reflect_bench", "BenchTransform"), Traits::Default,
                      field("translation", &BenchTransform::translation), field("rotation", &BenchTransform::rotation),
                      field("scale", &BenchTransform::scale))

constexpr int ENTITIES = 10'000;

// Each run starts from a fresh world. Freed memory stays with the process and
// large blocks come from the heap, so that the runs do not pay the kernel's
// page faults for the world's tables again: on a virtual machine they cost more
// than the insertions and vary with the host.
const bool KEEP_FREED_MEMORY = [] {
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
  return true;
}();

class Identity final : public kelvra_ecs::EntityMapper {
 public:
  Entity get_mapped(Entity source) override { return source; }
  void set_mapped(Entity, Entity) override {}
};

struct Fixture {
  Fixture() {
    registry.register_type<BenchTransform>();
    registry.register_type_data<BenchTransform, ReflectComponent>();
    record = registry.get_type_data<ReflectComponent>(kelvra_reflect::type_id_of<BenchTransform>());
    value.insert("translation", Vec3(1.0F, 2.0F, 3.0F));
    value.insert("rotation", Quat::IDENTITY);
    value.insert("scale", Vec3(2.0F, 2.0F, 2.0F));
  }
  // A fresh world of empty entities, outside the timed part.
  void reset(benchmark::State& state, bool with_transform) {
    state.PauseTiming();
    world = std::make_unique<World>();
    entities.clear();
    for (int i = 0; i < ENTITIES; ++i) {
      entities.push_back(with_transform ? world->spawn(BenchTransform{}).id() : world->spawn_empty().id());
    }
    state.ResumeTiming();
  }

  kelvra_reflect::TypeRegistry registry;
  const ReflectComponent* record = nullptr;
  kelvra_reflect::DynamicStruct value;
  std::unique_ptr<World> world;
  std::vector<Entity> entities;
};

void BM_ApplyOrInsertMappedDynamicInsert(benchmark::State& state) {
  Fixture fixture;
  Identity mapper;
  for (auto _ : state) {
    fixture.reset(state, false);
    for (const Entity entity : fixture.entities) {
      kelvra_ecs::EntityWorldMut handle = fixture.world->entity_mut(entity);
      fixture.record->apply_or_insert_mapped(handle, fixture.value, fixture.registry, mapper,
                                             kelvra_ecs::RelationshipHookMode::Run);
    }
  }
  state.SetItemsProcessed(state.iterations() * ENTITIES);
}
BENCHMARK(BM_ApplyOrInsertMappedDynamicInsert)->Unit(benchmark::kMillisecond);

void BM_ApplyOrInsertMappedDynamicApply(benchmark::State& state) {
  Fixture fixture;
  Identity mapper;
  for (auto _ : state) {
    fixture.reset(state, true);
    for (const Entity entity : fixture.entities) {
      kelvra_ecs::EntityWorldMut handle = fixture.world->entity_mut(entity);
      fixture.record->apply_or_insert_mapped(handle, fixture.value, fixture.registry, mapper,
                                             kelvra_ecs::RelationshipHookMode::Run);
    }
  }
  state.SetItemsProcessed(state.iterations() * ENTITIES);
}
BENCHMARK(BM_ApplyOrInsertMappedDynamicApply)->Unit(benchmark::kMillisecond);

void BM_TypedInsert(benchmark::State& state) {
  Fixture fixture;
  const BenchTransform typed{Vec3(1.0F, 2.0F, 3.0F), Quat::IDENTITY, Vec3(2.0F, 2.0F, 2.0F)};
  for (auto _ : state) {
    fixture.reset(state, false);
    for (const Entity entity : fixture.entities) fixture.world->entity_mut(entity).insert(typed);
  }
  state.SetItemsProcessed(state.iterations() * ENTITIES);
}
BENCHMARK(BM_TypedInsert)->Unit(benchmark::kMillisecond);

// The application's registry: the built-in types, then every start-up node
// linked into the program (here the ECS's own types).
void BM_AppTypeRegistryWithDerivedTypes(benchmark::State& state) {
  for (auto _ : state) {
    kelvra_ecs::reflect::AppTypeRegistry registry = kelvra_ecs::reflect::AppTypeRegistry::new_with_derived_types();
    benchmark::DoNotOptimize(registry);
  }
}
BENCHMARK(BM_AppTypeRegistryWithDerivedTypes)->Unit(benchmark::kMicrosecond);

}  // namespace reflect_bench
