// Structural changes under allocation failure: the n-th allocation of one
// operation fails, for every n until the operation completes, and the world
// must stay whole each time.

#include "../world_support.hpp"

#include "kelvra_ecs/query/query_state.hpp"
#include "kelvra_ecs/world/commands.hpp"
#include "kelvra_ecs/world/world.hpp"

#include <platform/base/panic.hpp>
#include <platform/testing/rerun.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace kelvra_ecs::allocation_failure_test {

// The allocation failure plan of this thread: 0 is unarmed; otherwise the
// allocation that brings it to 0 fails. A plain thread-local integer keeps
// every other allocation of the test program cheap.
thread_local long fail_countdown = 0;

[[nodiscard]] bool fail_now() noexcept { return fail_countdown != 0 && --fail_countdown == 0; }

void* allocate(std::size_t size) {
  if (fail_now()) throw std::bad_alloc();
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}

void* allocate_aligned(std::size_t size, std::align_val_t align) {
  if (fail_now()) throw std::bad_alloc();
  const auto alignment = static_cast<std::size_t>(align);
  const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
  if (void* block = std::aligned_alloc(alignment, rounded == 0 ? alignment : rounded)) return block;
  throw std::bad_alloc();
}

}  // namespace kelvra_ecs::allocation_failure_test

namespace fail = kelvra_ecs::allocation_failure_test;

// The test program's allocation functions: the C heap, failing on demand.
void* operator new(std::size_t size) { return fail::allocate(size); }
void* operator new[](std::size_t size) { return fail::allocate(size); }
void* operator new(std::size_t size, std::align_val_t align) { return fail::allocate_aligned(size, align); }
void* operator new[](std::size_t size, std::align_val_t align) { return fail::allocate_aligned(size, align); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return fail::allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return fail::allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }

namespace kelvra_ecs::allocation_failure_test {
namespace {

using testing::journal;
using testing::observe_lifecycle;

// Table components with every hook, a plain one, sparse-set ones with and
// without hooks, and one that requires a sparse-set component.
using T1 = testing::Hooked<1>;
using T2 = testing::Hooked<2>;
struct T3 {
  int value = 3;
};
using S1 = testing::Hooked<4, StorageType::SparseSet>;
struct S2 {
  static constexpr StorageType STORAGE_TYPE = StorageType::SparseSet;
  int value = 5;
};
struct Required {
  static constexpr StorageType STORAGE_TYPE = StorageType::SparseSet;
  int value = 6;
};
struct NeedsRequired {
  int value = 7;
  static void register_required_components(RequiredComponentsRegistrar& r) {
    r.require<Required>([] { return Required{8}; });
  }
};

// Arms the failure of the n-th allocation on this thread for one scope.
class FailAt {
 public:
  explicit FailAt(long n) noexcept { fail_countdown = n; }
  ~FailAt() { fail_countdown = 0; }
  FailAt(const FailAt&) = delete;
  FailAt& operator=(const FailAt&) = delete;
};

// A world with entities in several archetypes (so that removals swap other
// entities into vacated rows), lifecycle observers on two components, and
// the edges of the operations already taken when `warm`.
struct Scene {
  World world;
  std::vector<Entity> pairs;   // (T1, T2)
  std::vector<Entity> mixed;   // (T1, S1)
  std::vector<Entity> sparse;  // (S1, S2)
  std::vector<Entity> empty;   // no components
  std::vector<Entity> full;    // (T1, T2, T3, S1, S2)
  std::size_t next = 0;        // the next target in each list

  Scene() {
    journal().clear();
    world.register_component<T1>();
    world.register_component<S1>();
    observe_lifecycle(world, *world.component_id<T1>());
    observe_lifecycle(world, *world.component_id<S1>());
    for (int i = 0; i < 3; ++i) {
      pairs.push_back(world.spawn(bundle(T1{}, T2{})).id());
      mixed.push_back(world.spawn(bundle(T1{}, S1{})).id());
      sparse.push_back(world.spawn(bundle(S1{}, S2{})).id());
      empty.push_back(world.spawn_empty().id());
      full.push_back(world.spawn(bundle(T1{}, T2{}, T3{}, S1{}, S2{})).id());
    }
    journal().clear();
  }
  Entity take(std::vector<Entity>& list) { return list.at(next++ % list.size()); }
};

// One structural change on a scene; called again (with the next targets)
// to show that a later change of the same kind succeeds.
using Operation = std::function<void(Scene&)>;

struct Case {
  const char* name;
  Operation run;
};

void insert_into(Scene& scene, std::vector<Entity> Scene::*list, auto make) {
  const Entity target = scene.take(scene.*list);
  scene.world.entity_mut(target).insert(make());
}

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"SpawnTable", [](Scene& s) { (void)s.world.spawn(bundle(T1{}, T2{}, T3{})); }},
      {"SpawnSparse", [](Scene& s) { (void)s.world.spawn(bundle(S1{}, S2{})); }},
      {"SpawnMixedWithRequired", [](Scene& s) { (void)s.world.spawn(bundle(T1{}, S2{}, NeedsRequired{})); }},
      {"SpawnEmpty", [](Scene& s) { (void)s.world.spawn_empty(); }},
      {"InsertTableNewArchetype", [](Scene& s) { insert_into(s, &Scene::pairs, [] { return T3{}; }); }},
      {"InsertTablePairIntoEmpty", [](Scene& s) { insert_into(s, &Scene::empty, [] { return bundle(T1{}, T2{}); }); }},
      {"InsertSparseSameTable", [](Scene& s) { insert_into(s, &Scene::pairs, [] { return S2{}; }); }},
      {"InsertMixedWithRequired",
       [](Scene& s) { insert_into(s, &Scene::mixed, [] { return bundle(T3{}, S2{}, NeedsRequired{}); }); }},
      {"InsertExisting", [](Scene& s) { insert_into(s, &Scene::pairs, [] { return T1{9}; }); }},
      {"InsertKeepExisting",
       [](Scene& s) {
         const Entity target = s.take(s.mixed);
         s.world.entity_mut(target).insert_if_new(bundle(T1{}, S2{}));
       }},
      {"RemoveTable", [](Scene& s) { s.world.entity_mut(s.take(s.pairs)).remove<T2>(); }},
      {"RemoveSparse", [](Scene& s) { s.world.entity_mut(s.take(s.mixed)).remove<S1>(); }},
      {"RemovePair", [](Scene& s) { s.world.entity_mut(s.take(s.full)).remove<std::tuple<T1, T2>>(); }},
      {"RemoveSomeAbsent", [](Scene& s) { s.world.entity_mut(s.take(s.mixed)).remove<std::tuple<T1, T3>>(); }},
      {"TakeTable",
       [](Scene& s) {
         const std::optional<T2> taken = s.world.entity_mut(s.take(s.pairs)).take<T2>();
         ASSERT_TRUE(taken.has_value());
       }},
      {"TakeMixed",
       [](Scene& s) {
         const auto taken = s.world.entity_mut(s.take(s.full)).take<std::tuple<T3, S2>>();
         ASSERT_TRUE(taken.has_value());
       }},
      {"DespawnTable", [](Scene& s) { s.world.entity_mut(s.take(s.pairs)).despawn(); }},
      {"DespawnSparse", [](Scene& s) { s.world.entity_mut(s.take(s.sparse)).despawn(); }},
      {"DespawnFull", [](Scene& s) { s.world.entity_mut(s.take(s.full)).despawn(); }},
      {"ApplyCommands",
       [](Scene& s) {
         // Queued and applied within the operation: a failure may land in
         // either, or in any command the apply runs.
         CommandQueue queue;
         Commands commands(queue, s.world.entities());
         const Entity spawned = commands.spawn(bundle(T1{}, S2{})).id();
         commands.entity(spawned).insert(T3{});
         commands.entity(s.take(s.pairs)).remove<T1>();
         commands.entity(s.take(s.mixed)).insert(S2{});
         commands.entity(s.take(s.sparse)).despawn();
         (void)commands.spawn_empty();
         queue.apply(s.world);
       }},
  };
  return all;
}

// ---------------------------------------------------------------- the checks

// What can be seen of a world: every live entity with its components, and
// the removed-component messages of each component.
struct Snapshot {
  std::map<std::uint64_t, std::vector<std::uint32_t>> entities;
  std::map<std::uint32_t, std::size_t> removed;
  friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

Snapshot snapshot(World& world) {
  Snapshot shot;
  for (const Archetype& archetype : world.archetypes()) {
    for (const ArchetypeEntity& entry : archetype.entities()) {
      std::vector<std::uint32_t>& ids = shot.entities[entry.entity.to_u64()];
      for (ComponentId id : archetype.components()) ids.push_back(static_cast<std::uint32_t>(id.value));
      std::sort(ids.begin(), ids.end());
    }
  }
  for (std::size_t id = 0; id < world.components().len(); ++id) {
    const ComponentId component{id};
    if (const RemovedComponentBuffer* buffer = world.removed_components().get(component))
      if (buffer->len() != 0) shot.removed[static_cast<std::uint32_t>(id)] = buffer->len();
  }
  return shot;
}

std::string describe(const Snapshot& shot) {
  std::string text;
  for (const auto& [entity, ids] : shot.entities) text += fmt::format("{}:[{}] ", entity, fmt::join(ids, ","));
  for (const auto& [id, count] : shot.removed) text += fmt::format("removed {}x{} ", id, count);
  return text;
}

// Every entity's placement against its archetype's and its table's lists,
// the sparse sets against the archetypes, and a query against the live
// entities. Returns the faults found, empty when the world is whole.
std::vector<std::string> faults_of(World& world) {
  std::vector<std::string> faults;
  const Entities& entities = world.entities();
  std::size_t listed = 0;
  std::map<std::uint32_t, std::size_t> sparse_members;  // component id -> entities holding it
  for (const Archetype& archetype : world.archetypes()) {
    const Table& table = world.storages().tables[archetype.table_id()];
    const std::span<const ArchetypeEntity> list = archetype.entities();
    for (std::size_t slot = 0; slot < list.size(); ++slot) {
      ++listed;
      const ArchetypeEntity& entry = list[slot];
      const std::optional<EntityPlacement> placement = entities.get(entry.entity);
      if (!placement) {
        faults.push_back(fmt::format("{} listed in archetype {} is not live", entry.entity, archetype.id().value));
        continue;
      }
      if (placement->archetype_id != archetype.id() || placement->archetype_slot.index() != slot ||
          placement->table_id != archetype.table_id() || placement->table_row != entry.table_row) {
        faults.push_back(fmt::format("{} in archetype {} slot {} has another placement", entry.entity,
                                     archetype.id().value, slot));
      }
      if (entry.table_row.index() >= table.entity_count() || table.entities()[entry.table_row.index()] != entry.entity)
        faults.push_back(fmt::format("{} is not at its row of table {}", entry.entity, archetype.table_id().value));
      for (ComponentId id : archetype.sparse_set_components()) {
        ++sparse_members[static_cast<std::uint32_t>(id.value)];
        const ComponentSparseSet* set = world.storages().sparse_sets.get(id);
        if (set == nullptr || !set->contains(entry.entity))
          faults.push_back(fmt::format("{} lacks its sparse-set value {}", entry.entity, id.value));
      }
    }
  }
  for (std::size_t t = 0; t < world.storages().tables.len(); ++t) {
    const TableId id{static_cast<std::uint32_t>(t)};
    const Table& table = world.storages().tables[id];
    for (std::size_t row = 0; row < table.entity_count(); ++row) {
      const std::optional<EntityPlacement> placement = entities.get(table.entities()[row]);
      if (!placement || placement->table_id != id || placement->table_row.index() != row)
        faults.push_back(fmt::format("row {} of table {} holds {}, placed elsewhere", row, t, table.entities()[row]));
    }
  }
  for (auto entry : world.storages().sparse_sets) {
    const std::size_t expected = sparse_members[static_cast<std::uint32_t>(entry.index.value)];
    if (entry.value.len() != expected)
      faults.push_back(fmt::format("sparse set {} holds {} values for {} entities", entry.index.value,
                                   entry.value.len(), expected));
  }
  if (listed != entities.len())
    faults.push_back(fmt::format("{} entities listed, {} live", listed, entities.len()));

  std::vector<std::uint64_t> live;
  for (std::uint32_t row = 0; row < entities.total_count(); ++row) {
    const std::optional<EntityMeta> meta = entities.meta(row);
    if (meta && meta->placement) live.push_back(Entity::from_row(EntityRow::from_index(row), meta->generation).to_u64());
  }
  std::vector<std::uint64_t> queried;
  QueryState<Entity> query(world);
  query.query(world).for_each([&](Entity entity) { queried.push_back(entity.to_u64()); });
  std::sort(queried.begin(), queried.end());
  std::sort(live.begin(), live.end());
  if (queried != live) faults.push_back(fmt::format("a query lists [{}], live are [{}]", fmt::join(queried, ","),
                                                    fmt::join(live, ",")));
  return faults;
}

// The outcome of one operation with its n-th allocation failing.
enum class Outcome { Completed, BadAlloc, AllocatorPanic };

Outcome run_failing(Scene& scene, const Operation& operation, long n) {
  try {
    const FailAt armed(n);
    operation(scene);
  } catch (const std::bad_alloc&) {
    return Outcome::BadAlloc;
  } catch (const platform::base::Panic& panic) {
    EXPECT_EQ(panic.message(), "Aborting due to allocator error");
    return Outcome::AllocatorPanic;
  }
  return Outcome::Completed;
}

class EcsAllocationFailure : public ::testing::TestWithParam<std::tuple<Case, bool>> {};

// For every n until the operation completes: the n-th allocation fails, the
// world is whole and shows either the state before the operation or the one
// after it (commands, which make several changes, may stop between them),
// and the same kind of change then succeeds. Every world drops clean.
TEST_P(EcsAllocationFailure, EveryFailingAllocationLeavesTheWorldWhole) {
  const Case& test_case = std::get<0>(GetParam());
  const bool warm = std::get<1>(GetParam());
  const bool one_change = std::string_view(test_case.name) != "ApplyCommands";
  const auto prepared = [&] {
    auto scene = std::make_unique<Scene>();
    if (warm) {
      // The edges and buffers of the operation exist before it is measured.
      test_case.run(*scene);
      scene->next = 1;
      journal().clear();
    }
    return scene;
  };
  Snapshot after;
  {
    auto scene = prepared();
    test_case.run(*scene);
    after = snapshot(scene->world);
  }

  long n = 1;
  for (; n < 5000; ++n) {
    auto scene = prepared();
    const Snapshot before = snapshot(scene->world);
    const Outcome outcome = run_failing(*scene, test_case.run, n);
    journal().clear();
    SCOPED_TRACE(fmt::format("{} allocation {}", test_case.name, n));
    const std::vector<std::string> faults = faults_of(scene->world);
    ASSERT_TRUE(faults.empty()) << fmt::format("{}", fmt::join(faults, "\n"));
    if (outcome == Outcome::Completed) break;
    const Snapshot now = snapshot(scene->world);
    if (one_change) EXPECT_TRUE(now == before || now == after) << "now: " << describe(now)
                                                                 << "\nbefore: " << describe(before)
                                                                 << "\nafter: " << describe(after);
    // A later change of the same kind, on the next targets, succeeds.
    ASSERT_NO_THROW(test_case.run(*scene));
    journal().clear();
    const std::vector<std::string> later = faults_of(scene->world);
    ASSERT_TRUE(later.empty()) << fmt::format("{}", fmt::join(later, "\n"));
  }
  // Warm operations along cached edges, into lists with room, may allocate
  // nothing at all and complete at n = 1.
  EXPECT_LT(n, 5000) << "the operation never completed";
}

TEST(EcsAllocationFailureEnd, TheArmedAllocationFailsOnce) {
  {
    const FailAt armed(2);
    auto first = std::make_unique<int>(1);
    EXPECT_THROW((void)std::make_unique<int>(2), std::bad_alloc);
    auto third = std::make_unique<int>(3);
    EXPECT_EQ(*first + *third, 4);
  }
  EXPECT_EQ(fail_countdown, 0);
}

INSTANTIATE_TEST_SUITE_P(Operations, EcsAllocationFailure,
                         ::testing::Combine(::testing::ValuesIn(cases()), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<Case, bool>>& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "Warm" : "Cold");
                         });

// A command that fails while others wait behind it hands them to the queue's
// recovery, which cannot be undone half-way: when that move cannot allocate,
// the program ends with the message instead of losing or repeating commands.
constexpr char RECOVERY_CHILD[] = "KELVRA_ECS_ALLOCATION_RECOVERY_CHILD";

TEST(EcsAllocationFailureEnd, AFailedRecoveryOfTheCommandQueueEndsTheProgram) {
  if (std::getenv(RECOVERY_CHILD) != nullptr) {
    World world;
    world.command_queue().push([](World&) {
      std::string message = "the command fails here";
      // The next allocation is the recovery's own.
      fail_countdown = 1;
      throw platform::base::Panic(std::move(message));
    });
    world.command_queue().push([](World& w) { (void)w.spawn(T3{}); });
    try {
      world.flush();
    } catch (...) {
    }
    std::printf("the recovery went on\n");
    return;
  }
  const platform::testing::Rerun run = platform::testing::rerun_with(
      RECOVERY_CHILD, {"--gtest_filter=EcsAllocationFailureEnd.AFailedRecoveryOfTheCommandQueueEndsTheProgram"}, true);
  EXPECT_NE(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("Aborting due to allocator error"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("the recovery went on"), std::string::npos) << run.output;
}

}  // namespace
}  // namespace kelvra_ecs::allocation_failure_test
