// Structural changes under allocation failure: the n-th allocation of one
// operation fails, for every n until the operation completes, and the world
// must stay whole each time, its hooks and observers called once for each
// change that happened, or the program must end with the allocator message.
// The points run in a child process, which goes on from point to point; a
// point that ends the program is checked for the message and the sweep goes
// on after it in a new child.

#include "../world_support.hpp"

#include "../schedule_support.hpp"
#include "kelvra_ecs/entity/entity_disabling.hpp"
#include "kelvra_ecs/hierarchy/hierarchy.hpp"
#include "kelvra_ecs/observer/observer_component.hpp"
#include "kelvra_ecs/observer/on.hpp"
#include "kelvra_ecs/query/query_param.hpp"
#include "kelvra_ecs/query/query_state.hpp"
#include "kelvra_ecs/schedule/schedule.hpp"
#include "kelvra_ecs/schedule/schedule_config.hpp"
#include "kelvra_ecs/system/into_system.hpp"
#include "kelvra_ecs/world/commands.hpp"
#include "kelvra_ecs/world/deferred_world.hpp"
#include "kelvra_ecs/world/world.hpp"

#include <kelvra_tasks/task.hpp>
#include <kelvra_tasks/task_pool.hpp>
#include <kelvra_tasks/usages.hpp>
#include <platform/base/panic.hpp>
#include <platform/log/log.hpp>
#include <platform/testing/failing_allocator.hpp>
#include <platform/testing/rerun.hpp>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define KELVRA_TEST_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KELVRA_TEST_LEAK_CHECK 1
#endif
#endif
#if KELVRA_TEST_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <numeric>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

PLATFORM_TESTING_FAILING_ALLOCATOR();

namespace kelvra_ecs::allocation_failure_test {
namespace {

using namespace platform::testing::failing_allocator;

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
// Its add hook attaches an observer to its entity through the world's queue:
// that registration follows a change that happened.
struct Nudge {
  Entity target;
  [[nodiscard]] Entity event_target() const { return target; }
};
struct Watched {
  static void on_add(DeferredWorld world, HookContext context) {
    world.commands().entity(context.entity).observe([](On<Nudge>) {});
  }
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
  std::size_t round = 0;       // the next target of a command batch's despawn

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
      {"SpawnWhoseHookObserves", [](Scene& s) { (void)s.world.spawn(bundle(T1{}, Watched{})); }},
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
         if (!taken) throw std::logic_error("the take found no value");
       }},
      {"TakeMixed",
       [](Scene& s) {
         const auto taken = s.world.entity_mut(s.take(s.full)).take<std::tuple<T3, S2>>();
         if (!taken) throw std::logic_error("the take found no values");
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
         commands.entity(s.sparse.at(s.round++)).despawn();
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

  // A query leaves out the entities of the default filters (observers are
  // such entities).
  const DefaultQueryFilters* filters = world.get_resource<DefaultQueryFilters>();
  const auto filtered = [&](const EntityPlacement& placement) {
    if (filters == nullptr) return false;
    const Archetype& archetype = world.archetypes()[placement.archetype_id];
    return std::any_of(filters->disabling_ids().begin(), filters->disabling_ids().end(),
                       [&](ComponentId id) { return archetype.contains(id); });
  };
  std::vector<std::uint64_t> live;
  for (std::uint32_t row = 0; row < entities.total_count(); ++row) {
    const std::optional<EntityMeta> meta = entities.meta(row);
    if (meta && meta->placement && !filtered(*meta->placement))
      live.push_back(Entity::from_row(EntityRow::from_index(row), meta->generation).to_u64());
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

// ---------------------------------------------------------------- single changes

class EcsAllocationFailure : public ::testing::TestWithParam<std::tuple<Case, bool>> {};

// For every n until the operation completes: the n-th allocation fails, and
// the world is whole and shows either the state before the operation with no
// hook or observer called, or the one after it with every one called once
// (commands, which make several changes, may stop between them); the same
// kind of change then succeeds. Or the program ends with the message.
TEST_P(EcsAllocationFailure, EveryFailingAllocationLeavesTheWorldWhole) {
  if (sweep_in_a_fresh_run()) return;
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
  std::vector<std::string> called_after;
  {
    auto scene = prepared();
    test_case.run(*scene);
    after = snapshot(scene->world);
    called_after = std::exchange(journal(), {});
  }

  const Sweep result = sweep([&](long n, std::vector<std::string>& faults) {
    auto scene = prepared();
    const Snapshot before = snapshot(scene->world);
    const Outcome outcome = run_failing([&] { test_case.run(*scene); }, n, faults);
    const std::vector<std::string> called = std::exchange(journal(), {});
    add_all(faults, faults_of(scene->world));
    if (outcome == Outcome::Completed && !failure_delivered) {
      if (one_change && called != called_after)
        faults.push_back(fmt::format("called [{}], expected [{}]", fmt::join(called, ", "), fmt::join(called_after, ", ")));
      return true;
    }
    if (!faults.empty()) return false;
    const Snapshot now = snapshot(scene->world);
    if (one_change && !(now == before && called.empty()) && !(now == after && called == called_after)) {
      faults.push_back(fmt::format("now: {} called [{}]\nbefore: {}\nafter: {} called [{}]", describe(now),
                                   fmt::join(called, ", "), describe(before), describe(after),
                                   fmt::join(called_after, ", ")));
    }
    // A later change of the same kind, on the next targets, succeeds.
    test_case.run(*scene);
    journal().clear();
    add_all(faults, faults_of(scene->world));
    return false;
  });
  expect_whole(result);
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
  EXPECT_TRUE(failure_delivered);
}

INSTANTIATE_TEST_SUITE_P(Operations, EcsAllocationFailure,
                         ::testing::Combine(::testing::ValuesIn(cases()), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<Case, bool>>& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "Warm" : "Cold");
                         });

// ---------------------------------------------------------------- relationships

// What the hooks and observers of the family scene saw: one entry for each
// add (+1) and removal (-1) of a tracked component on an entity. Its room is
// made up front, so recording never allocates and the failures land in the
// world's own work.
struct Change {
  std::uint64_t entity;
  std::uint32_t component;
  int delta;
};
std::vector<Change>& changes() {
  static std::vector<Change> list;
  return list;
}
void record(Entity entity, ComponentId component, int delta) {
  changes().push_back(Change{entity.to_u64(), static_cast<std::uint32_t>(component.value), delta});
}

// Counted by its own add and remove hooks.
struct Tracked {
  int value = 0;
  static void on_add(DeferredWorld, HookContext context) { record(context.entity, context.component_id, +1); }
  static void on_remove(DeferredWorld, HookContext context) { record(context.entity, context.component_id, -1); }
};
// Its Add observer spawns a tracked child of the entity through commands.
struct Spawner {
  int value = 0;
};
// Its insert hook queues the insertion of Tracked and of a parent.
struct Inserter {
  Entity parent;
  static void on_insert(DeferredWorld world, HookContext context) {
    const Entity parent = world.get<Inserter>(context.entity)->parent;
    world.commands().entity(context.entity).insert(bundle(Tracked{}, ChildOf(parent)));
  }
};

// Parents with two tracked children each, loose tracked entities, observers
// that count ChildOf and Children coming and going, and one that spawns.
struct Family {
  World world;
  std::vector<Entity> parents;   // parent k has children 2k and 2k + 1
  std::vector<Entity> children;  // tracked, each with a ChildOf
  std::vector<Entity> loose;     // tracked, no parent
  std::size_t round = 0;         // the targets of the next operation
  ComponentId child_of{0};
  ComponentId children_id{0};
  ComponentId tracked{0};

  Family() {
    changes().clear();
    changes().reserve(1 << 14);
    child_of = world.register_component<ChildOf>();
    children_id = world.register_component<Children>();
    tracked = world.register_component<Tracked>();
    (void)world.register_component<Spawner>();
    (void)world.register_component<Inserter>();
    const ComponentId c = child_of;
    const ComponentId l = children_id;
    world.add_observer([c](On<Add, ChildOf> on) { record(on.entity(), c, +1); });
    world.add_observer([c](On<Remove, ChildOf> on) { record(on.entity(), c, -1); });
    world.add_observer([l](On<Add, Children> on) { record(on.entity(), l, +1); });
    world.add_observer([l](On<Remove, Children> on) { record(on.entity(), l, -1); });
    world.add_observer([](On<Add, Spawner> on, Commands commands) {
      commands.spawn(bundle(Tracked{}, ChildOf(on.entity())));
    });
    for (int k = 0; k < 6; ++k) {
      const Entity parent = world.spawn(Tracked{}).id();
      parents.push_back(parent);
      for (int j = 0; j < 2; ++j) children.push_back(world.spawn(bundle(Tracked{}, ChildOf(parent))).id());
    }
    for (int i = 0; i < 9; ++i) loose.push_back(world.spawn(Tracked{}).id());
    world.flush();
    changes().clear();
  }
};

// The hierarchy as its two sides must agree: every ChildOf names a live
// parent whose Children lists the child once, every Children lists live
// children pointing back, and none is empty. (The world's queue may still
// hold the trigger of an archetype made before a failure.)
std::vector<std::string> hierarchy_faults(World& world) {
  std::vector<std::string> faults;
  const Entities& entities = world.entities();
  for (std::uint32_t row = 0; row < entities.total_count(); ++row) {
    const std::optional<EntityMeta> meta = entities.meta(row);
    if (!meta || !meta->placement) continue;
    const Entity entity = Entity::from_row(EntityRow::from_index(row), meta->generation);
    const EntityRef ref = world.entity(entity);
    if (const ChildOf* parent = ref.get<ChildOf>()) {
      const std::optional<EntityRef> found = world.get_entity(parent->parent()) ? std::optional(world.entity(parent->parent()))
                                                                                  : std::nullopt;
      const Children* list = found ? found->get<Children>() : nullptr;
      if (!found) {
        faults.push_back(fmt::format("{} has ChildOf({}), which is not live", entity, parent->parent()));
      } else if (list == nullptr || std::count(list->begin(), list->end(), entity) != 1) {
        faults.push_back(fmt::format("{} has ChildOf({}), whose Children lacks it", entity, parent->parent()));
      }
    }
    if (const Children* list = ref.get<Children>()) {
      if (list->is_empty()) faults.push_back(fmt::format("{} has an empty Children", entity));
      for (Entity child : *list) {
        const ChildOf* back = world.get_entity(child) ? world.entity(child).get<ChildOf>() : nullptr;
        if (back == nullptr || back->parent() != entity)
          faults.push_back(fmt::format("{} lists child {}, which does not point back", entity, child));
      }
    }
  }
  return faults;
}

// Every hook and observer called once for each change that happened: for
// each entity and counted component, the adds less the removals seen equal
// its presence now less its presence before.
std::vector<std::string> count_faults(const Family& family, const Snapshot& before, const Snapshot& now) {
  std::map<std::pair<std::uint64_t, std::uint32_t>, int> seen;
  for (const Change& change : changes()) seen[{change.entity, change.component}] += change.delta;
  const auto holds = [](const Snapshot& shot, std::uint64_t entity, std::uint32_t component) {
    const auto found = shot.entities.find(entity);
    return found != shot.entities.end() &&
           std::find(found->second.begin(), found->second.end(), component) != found->second.end();
  };
  std::vector<std::uint64_t> all;
  for (const auto& [entity, ids] : before.entities) all.push_back(entity);
  for (const auto& [entity, ids] : now.entities) all.push_back(entity);
  for (const auto& [key, delta] : seen) all.push_back(key.first);
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());
  std::vector<std::string> faults;
  for (const std::uint64_t entity : all) {
    for (const ComponentId id : {family.child_of, family.children_id, family.tracked}) {
      const auto component = static_cast<std::uint32_t>(id.value);
      const int changed = int{holds(now, entity, component)} - int{holds(before, entity, component)};
      const auto found = seen.find({entity, component});
      const int counted = found == seen.end() ? 0 : found->second;
      if (counted != changed)
        faults.push_back(fmt::format("entity {} component {}: hooks and observers counted {}, the world changed by {}",
                                     entity, component, counted, changed));
    }
  }
  return faults;
}

using FamilyOperation = std::function<void(Family&)>;
struct FamilyCase {
  const char* name;
  FamilyOperation run;
};

void family_commands(Family& f, Commands commands) {
  const std::size_t r = f.round++;
  commands.spawn(bundle(Tracked{}, ChildOf(f.parents[r])));
  commands.entity(f.children[2 * r + 1]).insert(ChildOf(f.parents[(r + 1) % 3]));
  commands.entity(f.children[2 * r]).remove<ChildOf>();
  commands.entity(f.loose[r]).insert(ChildOf(f.parents[r]));
  commands.entity(f.parents[3 + r]).despawn();
  commands.spawn(Tracked{}).with_children([](ChildSpawnerCommands& spawner) { (void)spawner.spawn(Tracked{}); });
}

const std::vector<FamilyCase>& family_cases() {
  static const std::vector<FamilyCase> all = {
      {"InsertChildOf",
       [](Family& f) {
         const std::size_t r = f.round++;
         f.world.entity_mut(f.loose[r]).insert(ChildOf(f.parents[r]));
       }},
      {"RemoveChildOf", [](Family& f) { f.world.entity_mut(f.children[2 * f.round++]).remove<ChildOf>(); }},
      {"Reparent",
       [](Family& f) {
         const std::size_t r = f.round++;
         f.world.entity_mut(f.children[2 * r + 1]).insert(ChildOf(f.parents[(r + 2) % 6]));
       }},
      {"SpawnWithChildren",
       [](Family& f) {
         ++f.round;
         f.world.spawn(Tracked{}).with_children([](ChildSpawner& spawner) {
           (void)spawner.spawn(Tracked{});
           (void)spawner.spawn_empty();
         });
       }},
      {"AddChildren",
       [](Family& f) {
         const std::size_t r = f.round++;
         const Entity added[] = {f.loose[2 * r], f.loose[2 * r + 1]};
         f.world.entity_mut(f.parents[r]).add_children(added);
       }},
      {"DespawnParent", [](Family& f) { f.world.entity_mut(f.parents[f.round++]).despawn(); }},
      {"ObserverSpawnsChild", [](Family& f) { f.world.entity_mut(f.loose[f.round++]).insert(Spawner{}); }},
      {"HookInserts",
       [](Family& f) {
         const std::size_t r = f.round++;
         f.world.entity_mut(f.loose[r]).insert(Inserter{f.parents[r]});
       }},
      {"WorldCommands",
       [](Family& f) {
         // Queued unarmed: the failure lands in the flush, where they are
         // applied (a failure to queue leaves the world as it was).
         const long armed = std::exchange(fail_countdown, 0);
         family_commands(f, Commands::for_world(f.world));
         fail_countdown = armed;
         f.world.flush();
       }},
      {"QueuedCommands",
       [](Family& f) {
         CommandQueue queue;
         family_commands(f, Commands(queue, f.world.entities()));
         queue.apply(f.world);
       }},
  };
  return all;
}

class EcsAllocationFailureFamily : public ::testing::TestWithParam<std::tuple<FamilyCase, bool>> {};

// For every n until the operation completes: the n-th allocation fails, and
// the storage and the hierarchy are whole, and every hook and observer was
// called once for each change that happened; a later change of the same kind
// succeeds and leaves them whole. Or the program ends with the message.
TEST_P(EcsAllocationFailureFamily, EveryFailingAllocationLeavesTheHierarchyWhole) {
  if (sweep_in_a_fresh_run()) return;
  const FamilyCase& test_case = std::get<0>(GetParam());
  const bool warm = std::get<1>(GetParam());
  const Sweep result = sweep([&](long n, std::vector<std::string>& faults) {
    Family family;
    if (warm) {
      test_case.run(family);
      changes().clear();
    }
    const Snapshot before = snapshot(family.world);
    const Outcome outcome = run_failing([&] { test_case.run(family); }, n, faults);
    add_all(faults, faults_of(family.world));
    add_all(faults, hierarchy_faults(family.world));
    add_all(faults, count_faults(family, before, snapshot(family.world)));
    if (outcome == Outcome::Completed && !failure_delivered) return true;
    if (!faults.empty()) return false;
    test_case.run(family);
    add_all(faults, faults_of(family.world));
    add_all(faults, hierarchy_faults(family.world));
    add_all(faults, count_faults(family, before, snapshot(family.world)));
    return false;
  });
  expect_whole(result);
}

INSTANTIATE_TEST_SUITE_P(Operations, EcsAllocationFailureFamily,
                         ::testing::Combine(::testing::ValuesIn(family_cases()), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<FamilyCase, bool>>& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "Warm" : "Cold");
                         });

// Commands of a system, applied by the multi-threaded executor at the end of
// its run: the first command arms the failure on the thread that applies
// them, so every point lands in their application. The fresh run has no task
// pool yet; each of the sweep's children starts its own.
TEST(EcsAllocationFailureEnd, CommandsOfASystemUnderTheMultiThreadedExecutorLeaveTheHierarchyWhole) {
  if (sweep_in_a_fresh_run()) return;
  for (const bool warm : {false, true}) {
    SCOPED_TRACE(warm ? "warm" : "cold");
    const Sweep result = sweep([&](long n, std::vector<std::string>& faults) {
      Family family;
      long armed = 0;
      Schedule schedule{testing::TestSchedule{}};
      if (schedule.get_executor_kind() != ExecutorKind::MultiThreaded)
        faults.push_back("the schedule's executor is not the multi-threaded one");
      schedule.add_systems(into_system([&family, &armed](Commands commands) {
        if (armed != 0) commands.queue([n = armed](World&) {
          failure_delivered = false;
          fail_countdown = n;
        });
        family_commands(family, commands);
        // The last command disarms, for when the failure did not come.
        commands.queue([](World&) { fail_countdown = 0; });
      }));
      if (warm) {
        schedule.run(family.world);
        changes().clear();
      }
      const Snapshot before = snapshot(family.world);
      failure_delivered = false;
      armed = n;
      const Outcome outcome = run_failing([&] { schedule.run(family.world); }, 0, faults);
      armed = 0;
      fail_countdown = 0;
      add_all(faults, faults_of(family.world));
      add_all(faults, hierarchy_faults(family.world));
      add_all(faults, count_faults(family, before, snapshot(family.world)));
      if (outcome == Outcome::Completed && !failure_delivered) return true;
      if (!faults.empty()) return false;
      // The next run applies what the failed one left queued, and its own.
      schedule.run(family.world);
      add_all(faults, faults_of(family.world));
      add_all(faults, hierarchy_faults(family.world));
      add_all(faults, count_faults(family, before, snapshot(family.world)));
      return false;
    });
    expect_whole(result);
  }
}

// ---------------------------------------------------------------- ending the program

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

// A pool worker's first allocation is its registration as a sleeper. No
// caller could take that failure, so the program ends with the message, never
// with an exception escaping the worker.
constexpr char SLEEPER_CHILD[] = "KELVRA_ECS_ALLOCATION_SLEEPER_CHILD";

TEST(EcsAllocationFailureEnd, AWorkerThatCannotRegisterToSleepEndsTheProgram) {
  if (std::getenv(SLEEPER_CHILD) != nullptr) {
    kelvra_tasks::TaskPool pool =
        kelvra_tasks::TaskPoolBuilder().worker_count(1).on_thread_spawn([] { fail_countdown = 1; }).build();
    while (!failure_delivered_anywhere.load(std::memory_order_relaxed)) std::this_thread::yield();
    std::printf("the pool went on\n");
    return;
  }
  const platform::testing::Rerun run = platform::testing::rerun_with(
      SLEEPER_CHILD, {"--gtest_filter=EcsAllocationFailureEnd.AWorkerThatCannotRegisterToSleepEndsTheProgram"}, true);
  EXPECT_NE(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("Aborting due to allocator error"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("the pool went on"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("terminate called"), std::string::npos) << run.output;
}

// ---------------------------------------------------------------- registration

// A chain of requirements, each link counted by its add hook: Top requires
// Middle and Side, which both require Leaf (a sparse-set component); Side
// comes to require Extra at run time in one case. The counts live in fixed
// arrays, so counting never allocates.
enum Link : std::size_t { LEAF, MIDDLE, SIDE, TOP, EXTRA, LINKS };
std::array<int, LINKS> link_adds{};
std::array<std::uint64_t, LINKS> link_last{};
void link_added(Link link, Entity entity) {
  ++link_adds[link];
  link_last[link] = entity.to_u64();
}

struct Leaf {
  static constexpr StorageType STORAGE_TYPE = StorageType::SparseSet;
  int value = 0;
  static void on_add(DeferredWorld, HookContext context) { link_added(LEAF, context.entity); }
};
struct Middle {
  int value = 0;
  static void on_add(DeferredWorld, HookContext context) { link_added(MIDDLE, context.entity); }
  static void register_required_components(RequiredComponentsRegistrar& r) {
    r.require<Leaf>([] { return Leaf{11}; });
  }
};
struct Side {
  int value = 0;
  static void on_add(DeferredWorld, HookContext context) { link_added(SIDE, context.entity); }
  static void register_required_components(RequiredComponentsRegistrar& r) {
    r.require<Leaf>([] { return Leaf{12}; });
  }
};
struct Top {
  int value = 0;
  static void on_add(DeferredWorld, HookContext context) { link_added(TOP, context.entity); }
  static void register_required_components(RequiredComponentsRegistrar& r) {
    r.require<Middle>([] { return Middle{21}; });
    r.require<Side>([] { return Side{22}; });
  }
};
struct Extra {
  int value = 0;
  static void on_add(DeferredWorld, HookContext context) { link_added(EXTRA, context.entity); }
};
struct QueuedResource {
  int value = 0;
};

std::array<std::optional<ComponentId>, LINKS> link_ids(const Components& components) {
  return {components.get_valid_id(type_id<Leaf>()), components.get_valid_id(type_id<Middle>()),
          components.get_valid_id(type_id<Side>()), components.get_valid_id(type_id<Top>()),
          components.get_valid_id(type_id<Extra>())};
}

// For each registered link, the links of its full required list as bits.
using Requirements = std::array<std::optional<unsigned>, LINKS>;

// The requirements of the registered links, and every fault of the registry
// found on the way: a link without its info or its add hook, a requirement
// whose required-by set lacks the requirer, a required-by entry naming a
// component that is not registered or does not require it.
Requirements requirements_of(const Components& components, std::vector<std::string>& faults) {
  const std::array<std::optional<ComponentId>, LINKS> ids = link_ids(components);
  Requirements result;
  for (std::size_t k = 0; k < LINKS; ++k) {
    if (!ids[k]) continue;
    const ComponentInfo* info = components.get_info(*ids[k]);
    if (info == nullptr) {
      faults.push_back(fmt::format("link {} is entered as {} without an info", k, *ids[k]));
      continue;
    }
    if (info->hooks().on_add() == nullptr) faults.push_back(fmt::format("link {} lacks its add hook", k));
    unsigned bits = 0;
    for (const auto& [id, required] : info->required_components().full()) {
      const auto found = std::find(ids.begin(), ids.end(), std::optional<ComponentId>(id));
      if (found == ids.end()) {
        faults.push_back(fmt::format("link {} requires {}, which is no registered link", k, id));
        continue;
      }
      bits |= 1u << static_cast<unsigned>(found - ids.begin());
      const ComponentInfo* required_info = components.get_info(id);
      if (required_info == nullptr || !required_info->required_by().contains(*ids[k]))
        faults.push_back(fmt::format("link {} is missing from the required-by set of {}", k, id));
    }
    for (const auto& [id, required] : info->required_components().direct()) {
      if (!info->required_components().full().contains(id))
        faults.push_back(fmt::format("link {} requires {} directly, not in full", k, id));
    }
    result[k] = bits;
  }
  for (std::size_t slot = 0; slot < components.len(); ++slot) {
    const ComponentInfo* info = components.get_info(ComponentId{slot});
    if (info == nullptr) continue;
    for (const ComponentId by : info->required_by()) {
      const ComponentInfo* requirer = components.get_info(by);
      if (requirer == nullptr || !requirer->required_components().full().contains(ComponentId{slot}))
        faults.push_back(fmt::format("the required-by set of {} names {}, which does not require it", slot, by));
    }
  }
  return result;
}

std::string describe(const Requirements& requirements) {
  std::string text;
  for (std::size_t k = 0; k < LINKS; ++k)
    text += requirements[k] ? fmt::format("{}:{:#x} ", k, *requirements[k]) : fmt::format("{}:- ", k);
  return text;
}

// All or nothing: every link registered before still is, each registered
// link requires what it did before or what it does after the operation, and
// the links whose lists the operation changes show all the one or all the
// other.
std::vector<std::string> requirement_faults(const Requirements& now, const Requirements& before,
                                            const Requirements& after) {
  std::vector<std::string> faults;
  bool some_before = false;
  bool some_after = false;
  for (std::size_t k = 0; k < LINKS; ++k) {
    if (!now[k]) {
      if (before[k]) faults.push_back(fmt::format("link {} was registered and is no more", k));
      continue;
    }
    const bool as_before = before[k] == now[k];
    const bool as_after = after[k] == now[k];
    if (!as_before && !as_after) faults.push_back(fmt::format("link {} is half registered", k));
    if (before[k] && after[k] && before[k] != after[k]) {
      some_before = some_before || as_before;
      some_after = some_after || as_after;
    }
  }
  if (some_before && some_after) faults.push_back("the requirements changed only in part");
  if (!faults.empty())
    faults.push_back(fmt::format("now {}| before {}| after {}", describe(now), describe(before), describe(after)));
  return faults;
}

// What a spawn of Top brings: the links it holds, their values, and the add
// hooks that ran for it.
struct Spawned {
  unsigned links = 0;
  std::array<int, LINKS> values{};
  std::array<int, LINKS> adds{};
  friend bool operator==(const Spawned&, const Spawned&) = default;
};

std::string describe(const Spawned& spawned) {
  return fmt::format("links {:#x} values [{}] adds [{}]", spawned.links, fmt::join(spawned.values, ","),
                     fmt::join(spawned.adds, ","));
}

template <class T>
void read_link(const EntityRef& entity, Link link, Spawned& spawned) {
  if (const T* value = entity.get<T>()) {
    spawned.links |= 1u << link;
    spawned.values[link] = value->value;
  }
}

Spawned spawn_top(World& world) {
  link_adds = {};
  const Entity entity = world.spawn(Top{7}).id();
  const EntityRef ref = world.entity(entity);
  Spawned spawned;
  read_link<Leaf>(ref, LEAF, spawned);
  read_link<Middle>(ref, MIDDLE, spawned);
  read_link<Side>(ref, SIDE, spawned);
  read_link<Top>(ref, TOP, spawned);
  read_link<Extra>(ref, EXTRA, spawned);
  for (std::size_t k = 0; k < LINKS; ++k)
    spawned.adds[k] = link_adds[k] != 0 && link_last[k] != entity.to_u64() ? -1 : link_adds[k];
  return spawned;
}

// A world, an entity to insert into, and the registrations queued in it.
struct Registrations {
  World world;
  Entity target = PLACEHOLDER;
  std::vector<std::pair<TypeId, ComponentId>> components;  // queued component types, reserved ids
  std::optional<ComponentId> resource;
  std::optional<ComponentId> dynamic;
};

template <class T>
void queue_component(Registrations& r) {
  const ComponentId id = r.world.component_ids().next();
  r.world.components().queued_mut().components.insert(
      type_id<T>().value,
      QueuedRegistration(id, component_descriptor<T>(), [](ComponentsRegistrator& registrator, ComponentId reserved,
                                                            ComponentDescriptor descriptor) {
        ComponentRegistration registration = component_registration<T>();
        registration.descriptor = std::move(descriptor);
        registrator.register_component_unchecked(reserved, type_id<T>(), std::move(registration));
      }));
  r.components.emplace_back(type_id<T>(), id);
}

// Top first: completing it completes Middle from the queue, nested.
void queue_registrations(Registrations& r) {
  queue_component<Top>(r);
  queue_component<Middle>(r);
  r.resource = r.world.component_ids().next();
  r.world.components().queued_mut().resources.insert(
      type_id<QueuedResource>().value,
      QueuedRegistration(*r.resource, resource_descriptor<QueuedResource>(),
                         [](ComponentsRegistrator& registrator, ComponentId reserved, ComponentDescriptor descriptor) {
                           registrator.register_resource_unchecked(reserved, type_id<QueuedResource>(),
                                                                   std::move(descriptor));
                         }));
  r.dynamic = r.world.component_ids().next();
  r.world.components().queued_mut().dynamic_registrations.emplace_back(
      *r.dynamic, component_descriptor<T3>(),
      [](ComponentsRegistrator& registrator, ComponentId reserved, ComponentDescriptor descriptor) {
        registrator.components().register_component_inner(reserved, std::move(descriptor));
      });
}

// Each queued registration is either still queued or completed under its
// reserved id; none is lost, none both. `drained`: all completed.
std::vector<std::string> queue_faults(Registrations& r, bool drained) {
  std::vector<std::string> faults;
  Components& components = r.world.components();
  QueuedComponents& queue = components.queued_mut();
  const auto check = [&](std::string_view what, bool queued, bool registered) {
    if (queued == registered || (drained && queued))
      faults.push_back(fmt::format("{}: queued {}, registered {}", what, queued, registered));
  };
  for (const auto& [type, id] : r.components) {
    check(fmt::format("component {}", id), queue.components.contains(type.value),
          components.get_valid_id(type) == id && components.get_info(id) != nullptr);
  }
  if (r.resource) {
    check("the resource", queue.resources.contains(type_id<QueuedResource>().value),
          components.get_valid_resource_id(type_id<QueuedResource>()) == r.resource &&
              components.get_info(*r.resource) != nullptr);
  }
  if (r.dynamic) {
    const bool queued = std::any_of(queue.dynamic_registrations.begin(), queue.dynamic_registrations.end(),
                                    [&](const QueuedRegistration& q) { return q.id() == *r.dynamic; });
    check("the dynamic one", queued, components.get_info(*r.dynamic) != nullptr);
  }
  return faults;
}

struct RegistrationCase {
  const char* name;
  void (*prepare)(Registrations&);
  void (*run)(Registrations&);
  // Completes what the operation started: run again where a second run
  // does nothing more (a later spawn registers what it needs itself).
  void (*finish)(Registrations&);
};

void PrintTo(const RegistrationCase& test_case, std::ostream* out) { *out << test_case.name; }

void nothing(Registrations&) {}
void require_extra(Registrations& r) {
  (void)r.world.try_register_required_components_with<Side, Extra>([] { return Extra{31}; });
}
void flush_queued(Registrations& r) { r.world.flush_components(); }

const std::vector<RegistrationCase>& registration_cases() {
  static const std::vector<RegistrationCase> all = {
      {"RegisterChain", nothing, [](Registrations& r) { (void)r.world.register_component<Top>(); },
       [](Registrations& r) { (void)r.world.register_component<Top>(); }},
      {"SpawnBundleWithChain", nothing, [](Registrations& r) { (void)r.world.spawn(bundle(T3{}, Top{})); }, nothing},
      {"InsertBundleWithChain", [](Registrations& r) { r.target = r.world.spawn(T3{}).id(); },
       [](Registrations& r) { r.world.entity_mut(r.target).insert(bundle(S2{}, Top{})); }, nothing},
      {"RequireAtRunTime", [](Registrations& r) { (void)r.world.register_component<Top>(); }, require_extra,
       require_extra},
      {"FlushQueued", queue_registrations, flush_queued, flush_queued},
      {"SpawnCompletingQueued", queue_registrations, [](Registrations& r) { (void)r.world.spawn(Top{}); },
       flush_queued},
      // Commands wait behind the queued registrations: a registration that
      // fails there ends the program, as the world cannot stay between the
      // changes that queued the commands and the commands.
      {"FlushWithCommandsWaiting",
       [](Registrations& r) {
         queue_registrations(r);
         r.world.command_queue().push([](World& world) { (void)world.spawn(bundle(T3{}, Top{})); });
       },
       [](Registrations& r) { r.world.flush(); }, flush_queued},
  };
  return all;
}

class EcsAllocationFailureRegistration : public ::testing::TestWithParam<RegistrationCase> {};

// For every n until the operation completes: the n-th allocation fails, and
// the registry is whole (each component registered with its whole chain and
// its hooks, or not at all; each queued registration queued or completed)
// and so is the world; once the operation is finished, a spawn of Top gets
// its whole chain, built as declared, and every add hook runs once for it.
TEST_P(EcsAllocationFailureRegistration, EveryFailingAllocationLeavesTheRegistryWholeAndUsable) {
  if (sweep_in_a_fresh_run()) return;
  const RegistrationCase& test_case = GetParam();
  Requirements before;
  Requirements after;
  Spawned expected;
  {
    std::vector<std::string> faults;
    Registrations clean;
    test_case.prepare(clean);
    before = requirements_of(clean.world.components(), faults);
    test_case.run(clean);
    after = requirements_of(clean.world.components(), faults);
    test_case.finish(clean);
    expected = spawn_top(clean.world);
    ASSERT_TRUE(faults.empty()) << fmt::format("{}", fmt::join(faults, "\n"));
    ASSERT_EQ(expected.links, (1u << LINKS) - 1 - (std::string_view(test_case.name) == "RequireAtRunTime" ? 0 : 1u << EXTRA));
  }
  const Sweep result = sweep([&](long n, std::vector<std::string>& faults) {
    Registrations scene;
    test_case.prepare(scene);
    const Outcome outcome = run_failing([&] { test_case.run(scene); }, n, faults);
    add_all(faults, faults_of(scene.world));
    const Requirements now = requirements_of(scene.world.components(), faults);
    add_all(faults, requirement_faults(now, before, after));
    add_all(faults, queue_faults(scene, false));
    if (outcome == Outcome::Completed && !failure_delivered) {
      if (now != after) faults.push_back(fmt::format("completed as {}, expected {}", describe(now), describe(after)));
      return true;
    }
    if (!faults.empty()) return false;
    test_case.finish(scene);
    add_all(faults, queue_faults(scene, true));
    const Spawned later = spawn_top(scene.world);
    if (later != expected)
      faults.push_back(fmt::format("a later spawn of Top: {}, expected {}", describe(later), describe(expected)));
    add_all(faults, faults_of(scene.world));
    add_all(faults, requirement_faults(requirements_of(scene.world.components(), faults), after, after));
    return false;
  });
  expect_whole(result);
}

INSTANTIATE_TEST_SUITE_P(Operations, EcsAllocationFailureRegistration, ::testing::ValuesIn(registration_cases()),
                         [](const ::testing::TestParamInfo<RegistrationCase>& info) {
                           return std::string(info.param.name);
                         });

// ---------------------------------------------------------------- the task pool

// Whether the heap holds blocks that nothing points to any more; with the
// address sanitizer only (elsewhere nothing is found).
bool leaks_found() {
#if KELVRA_TEST_LEAK_CHECK
  return __lsan_do_recoverable_leak_check() != 0;
#else
  return false;
#endif
}

// A pool is usable when a scope's tasks all run and answer.
std::vector<std::string> pool_faults(kelvra_tasks::TaskPool& pool) {
  const std::vector<int> results = pool.scope<int>([](kelvra_tasks::Scope<int>& scope) {
    for (int i = 0; i < 8; ++i) scope.spawn_on_pool([i] { return i; });
  });
  if (std::accumulate(results.begin(), results.end(), 0) == 28 && results.size() == 8) return {};
  return {fmt::format("the pool's tasks answered [{}]", fmt::join(results, ","))};
}

constexpr std::size_t POOL_WORKERS = 3;

// For every n until the construction completes: the n-th allocation of the
// building thread fails, and the construction throws with every worker it
// started stopped and joined (each spawn callback matched by a destroy
// callback) and nothing leaked; a pool built afterwards runs its tasks.
TEST(EcsAllocationFailurePool, AFailedConstructionGivesBackWhatItTookAndThrows) {
  if (sweep_in_a_fresh_run()) return;
  const Sweep result = sweep([](long n, std::vector<std::string>& faults) {
    std::atomic<int> started{0};
    std::atomic<int> ended{0};
    kelvra_tasks::TaskPoolBuilder builder = kelvra_tasks::TaskPoolBuilder()
                                                .worker_count(POOL_WORKERS)
                                                .on_thread_spawn([&started] { ++started; })
                                                .on_thread_destroy([&ended] { ++ended; });
    std::optional<kelvra_tasks::TaskPool> pool;
    const Outcome outcome = run_failing([&] { pool.emplace(std::move(builder).build()); }, n, faults);
    if (outcome == Outcome::Completed) {
      add_all(faults, pool_faults(*pool));
      pool.reset();
      if (started != static_cast<int>(POOL_WORKERS) || ended != started)
        faults.push_back(fmt::format("{} workers started, {} ended", started.load(), ended.load()));
      if (!failure_delivered) return true;
    }
    if (pool) faults.push_back("a pool exists after its construction failed");
    if (started != ended) faults.push_back(fmt::format("{} workers started, {} ended", started.load(), ended.load()));
    if (leaks_found()) faults.push_back("the failed construction leaked (the report is above)");
    if (!faults.empty()) return false;
    kelvra_tasks::TaskPool later = kelvra_tasks::TaskPoolBuilder().worker_count(POOL_WORKERS).build();
    add_all(faults, pool_faults(later));
    return false;
  });
  expect_whole(result);
}

// For each worker, for every n until its first steps complete: the n-th
// allocation of that worker fails. The builder has returned by then and no
// caller could take the failure: the program ends with the message, never
// with an exception escaping the worker. The pool's other workers and a pool
// whose workers all started run their tasks.
TEST(EcsAllocationFailurePool, AWorkerThatFailsToStartEndsTheProgramWithTheMessage) {
  if (sweep_in_a_fresh_run()) return;
  for (int worker = 0; worker < static_cast<int>(POOL_WORKERS); ++worker) {
    SCOPED_TRACE(worker);
    const Sweep result = sweep([worker](long n, std::vector<std::string>& faults) {
      std::atomic<std::size_t> started{0};
      failure_delivered_anywhere = false;
      arm_new_threads(worker, n);
      // The spawn callback is a worker's last first step; it allocates too.
      std::optional<kelvra_tasks::TaskPool> pool(kelvra_tasks::TaskPoolBuilder()
                                                     .worker_count(POOL_WORKERS)
                                                     .on_thread_spawn([&started] {
                                                       const auto name = std::make_unique<std::string>(64, 'w');
                                                       started += name->size() / 64;
                                                     })
                                                     .build());
      while (started.load() < POOL_WORKERS) std::this_thread::yield();
      disarm_new_threads();
      add_all(faults, pool_faults(*pool));
      pool.reset();
      return !failure_delivered_anywhere.load();
    });
    expect_whole(result);
  }
}

// The multi-threaded executor builds the compute pool on a schedule's first
// run. For the thread that runs the schedule and for the pool's first
// worker, for every n until the run completes: the n-th allocation of that
// thread fails, in a process of its own (the pool is the process's), and the
// run fails with the world whole or the program ends with the message; a
// later run of the schedule runs its systems, and a spawn of Top gets its
// whole chain and its hooks.
TEST(EcsAllocationFailurePool, TheMultiThreadedExecutorsFirstRunFailsWholeOrEndsTheProgram) {
  if (sweep_in_a_fresh_run()) return;
  Spawned expected;
  {
    World clean;
    expected = spawn_top(clean);
  }
  for (const bool on_worker : {false, true}) {
    SCOPED_TRACE(on_worker ? "the first worker" : "the schedule's thread");
    const Sweep result = sweep(
        [&](long n, std::vector<std::string>& faults) {
          // At most two workers, so that each point starts few threads.
          cpu_set_t cpus;
          if (sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) > 2) {
            cpu_set_t two;
            CPU_ZERO(&two);
            for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < 2; ++cpu) {
              if (CPU_ISSET(cpu, &cpus)) {
                CPU_SET(cpu, &two);
                ++kept;
              }
            }
            (void)sched_setaffinity(0, sizeof two, &two);
          }
          World world;
          std::atomic<int> runs{0};
          Schedule schedule{testing::TestSchedule{}};
          if (schedule.get_executor_kind() != ExecutorKind::MultiThreaded)
            faults.push_back("the schedule's executor is not the multi-threaded one");
          schedule.add_systems(into_system([&runs](Commands commands) {
            ++runs;
            commands.spawn(bundle(Top{}, T3{}));
          }));
          schedule.add_systems(into_system([&runs](Query<const T3&> query) {
            ++runs;
            query.for_each([](const T3&) {});
          }));
          if (!schedule.initialize(world)) faults.push_back("the schedule did not build");
          failure_delivered = false;
          failure_delivered_anywhere = false;
          if (on_worker) arm_new_threads(0, n);
          const Outcome outcome = run_failing([&] { schedule.run(world); }, on_worker ? 0 : n, faults);
          disarm_new_threads();
          add_all(faults, faults_of(world));
          if (outcome == Outcome::Completed && !failure_delivered_anywhere) {
            if (runs != 2) faults.push_back(fmt::format("{} systems ran", runs.load()));
            return true;
          }
          if (!faults.empty()) return false;
          runs = 0;
          schedule.run(world);
          if (runs != 2) faults.push_back(fmt::format("a later run ran {} systems", runs.load()));
          add_all(faults, faults_of(world));
          const Spawned later = spawn_top(world);
          if (later != expected)
            faults.push_back(fmt::format("a later spawn of Top: {}, expected {}", describe(later), describe(expected)));
          return false;
        },
        true);
    expect_whole(result);
  }
}

// ---------------------------------------------------------------- the world's own queue

// Operations whose steps go through the world's own command queue (an
// observer's registration, the observers of given entities, the trigger of
// a new archetype) on a world where no hook or observer of theirs runs:
// every failure throws with the world as it was, never ends the program.
// Counted by fixed integers.
int observed_adds = 0;
int observed_pings = 0;
int observed_pokes = 0;
struct Ping {
  int n = 0;
};
// The entity of the scene, with T1 alone.
Entity insert_target;
// Entities of the scene that observers go into: one without components,
// one with S2.
Entity fresh_target;
Entity held_target;
// An event about one entity.
struct Poke {
  Entity target;
  [[nodiscard]] Entity event_target() const { return target; }
};

// The observers of the target, attached through its handle or by a command.
void observe_target(World& w) {
  w.entity_mut(insert_target).observe([](On<Add, T3>) { ++observed_adds; });
}
void observe_target_by_command(World& w) {
  CommandQueue queue;
  Commands(queue, w.entities()).entity(insert_target).observe([](On<Add, T3>) { ++observed_adds; });
  queue.apply(w);
}
// The same through the world's own queue, applied by the world's flush.
void observe_target_by_the_worlds_command(World& w) {
  Commands::for_world(w).entity(insert_target).observe([](On<Add, T3>) { ++observed_adds; });
  w.flush();
}
// A hand-built observer, of any entity or of the target.
void spawn_an_observer(World& w) {
  (void)w.spawn(Observer::new_observer(into_system([](On<Add, T3>) { ++observed_adds; })));
}
void spawn_an_observer_of_the_target(World& w) {
  (void)w.spawn(Observer::new_observer(into_system([](On<Poke>) { ++observed_pokes; })).with_entity(insert_target));
}
// An Observer put into an entity as a component, alone or with another, by
// the entity's handle or by a command; put into an entity that holds one,
// it replaces the other.
Observer an_observer_of_adds() {
  return Observer::new_observer(into_system([](On<Add, T3>) { ++observed_adds; }));
}
void insert_an_observer_into_the_fresh_entity(World& w) { w.entity_mut(fresh_target).insert(an_observer_of_adds()); }
void insert_an_observer_into_the_held_entity(World& w) {
  w.entity_mut(held_target).insert(bundle(an_observer_of_adds(), T3{}));
}
void insert_an_observer_by_the_worlds_command(World& w) {
  Commands::for_world(w).entity(fresh_target).insert(an_observer_of_adds());
  w.flush();
}
void insert_an_observer_of_the_target(World& w) {
  w.entity_mut(fresh_target)
      .insert(Observer::new_observer(into_system([](On<Poke>) { ++observed_pokes; })).with_entity(insert_target));
}
void spawn_an_observer_in_a_bundle(World& w) { (void)w.spawn(bundle(an_observer_of_adds(), S2{})); }

struct QueueCase {
  const char* name;
  bool warm;  // the operation ran once before: its archetype and keys exist, and an entity it put an Observer into holds one
  std::function<void(World&)> run;
};

const std::vector<QueueCase>& queue_cases() {
  static const std::vector<QueueCase> all = {
      {"AddObserver", false, [](World& w) { (void)w.add_observer([](On<Add, T3>) { ++observed_adds; }); }},
      {"AddObserverWarm", true, [](World& w) { (void)w.add_observer([](On<Add, T3>) { ++observed_adds; }); }},
      {"AddObserverOfTwoComponents", false,
       [](World& w) { (void)w.add_observer([](On<Add, std::tuple<T3, S2>>) { ++observed_adds; }); }},
      {"AddEventObserver", false, [](World& w) { (void)w.add_observer([](On<Ping>) { ++observed_pings; }); }},
      {"AddObserverWithCommands", false,
       [](World& w) { (void)w.add_observer([](On<Add, T3>, Commands) { ++observed_adds; }); }},
      {"ObserveAnEntity", false, observe_target},
      {"ObserveAnEntityWarm", true, observe_target},
      {"ObserveAnEntityForItsEvent", false,
       [](World& w) { w.entity_mut(insert_target).observe([](On<Poke>) { ++observed_pokes; }); }},
      {"ObserveAnEntityByCommand", false, observe_target_by_command},
      {"ObserveAnEntityByCommandWarm", true, observe_target_by_command},
      {"ObserveAnEntityByTheWorldsCommand", false, observe_target_by_the_worlds_command},
      {"ObserveAnEntityByTheWorldsCommandWarm", true, observe_target_by_the_worlds_command},
      {"SpawnAnObserver", false, spawn_an_observer},
      {"SpawnAnObserverWarm", true, spawn_an_observer},
      {"SpawnAnObserverOfAnEntity", false, spawn_an_observer_of_the_target},
      {"SpawnAnObserverOfAnEntityWarm", true, spawn_an_observer_of_the_target},
      {"InsertAnObserverIntoAnEmptyEntity", false, insert_an_observer_into_the_fresh_entity},
      {"InsertAnObserverOverAnObserver", true, insert_an_observer_into_the_fresh_entity},
      {"InsertAnObserverWithAComponentIntoAnEntity", false, insert_an_observer_into_the_held_entity},
      {"InsertAnObserverWithAComponentOverAnObserver", true, insert_an_observer_into_the_held_entity},
      {"InsertAnObserverByTheWorldsCommand", false, insert_an_observer_by_the_worlds_command},
      {"InsertAnObserverByTheWorldsCommandOverAnObserver", true, insert_an_observer_by_the_worlds_command},
      {"InsertAnObserverOfAnEntity", false, insert_an_observer_of_the_target},
      {"InsertAnObserverOfAnEntityOverAnObserver", true, insert_an_observer_of_the_target},
      {"SpawnAnObserverInABundle", false, spawn_an_observer_in_a_bundle},
      {"SpawnAnObserverInABundleWarm", true, spawn_an_observer_in_a_bundle},
      {"SpawnIntoANewArchetype", false, [](World& w) { (void)w.spawn(bundle(T3{}, S2{}, Required{})); }},
      {"InsertIntoANewArchetype", false,
       [](World& w) { w.entity_mut(insert_target).insert(S2{}); }},
  };
  return all;
}

// What the observers of a world see of one spawn of T3 and S2, one Ping,
// T3 added to the target and taken again, and one Poke of the target.
struct Seen {
  int adds = 0;
  int pings = 0;
  int pokes = 0;
  friend bool operator==(const Seen&, const Seen&) = default;
};

std::string describe(const Seen& seen) {
  return fmt::format("{} adds, {} pings and {} pokes", seen.adds, seen.pings, seen.pokes);
}

Seen observed_by(World& world) {
  observed_adds = 0;
  observed_pings = 0;
  observed_pokes = 0;
  (void)world.spawn(bundle(T3{}, S2{}));
  world.trigger(Ping{});
  world.entity_mut(insert_target).insert(T3{});
  world.entity_mut(insert_target).remove<T3>();
  world.trigger(Poke{insert_target});
  return {std::exchange(observed_adds, 0), std::exchange(observed_pings, 0), std::exchange(observed_pokes, 0)};
}

class EcsAllocationFailureOwnQueue : public ::testing::TestWithParam<QueueCase> {};

// For every n until the operation completes: the n-th allocation fails, and
// the operation throws std::bad_alloc with the world as before and its
// observers as before (nothing half registered), or completes; a later run
// of it completes, and the observers then see what a clean run's see.
TEST_P(EcsAllocationFailureOwnQueue, EveryFailureThrowsWithTheWorldAsItWas) {
  if (sweep_in_a_fresh_run()) return;
  const QueueCase& test_case = GetParam();
  const auto prepared = [&] {
    auto world = std::make_unique<World>();
    insert_target = world->spawn(T1{}).id();
    fresh_target = world->spawn_empty().id();
    held_target = world->spawn(S2{}).id();
    if (test_case.warm) test_case.run(*world);
    return world;
  };
  Seen expected;
  {
    auto world = prepared();
    test_case.run(*world);
    expected = observed_by(*world);
  }
  const Sweep result = sweep([&](long n, std::vector<std::string>& faults) {
    auto world = prepared();
    const Seen seen_before = observed_by(*world);
    const Snapshot start = snapshot(*world);
    // A table that cannot grow panics with the allocator message; it counts
    // as the same failure.
    const Outcome outcome = run_failing([&] { test_case.run(*world); }, n, faults);
    const bool completed = outcome == Outcome::Completed && !failure_delivered;
    if (outcome != Outcome::Completed) {
      add_all(faults, faults_of(*world));
      if (const Snapshot now = snapshot(*world); now != start)
        faults.push_back(fmt::format("now: {}\nbefore: {}", describe(now), describe(start)));
      if (observed_by(*world) != seen_before) faults.push_back("the failed operation changed what is observed");
      test_case.run(*world);
    }
    add_all(faults, faults_of(*world));
    if (const Seen seen = observed_by(*world); seen != expected)
      faults.push_back(fmt::format("observed {}, expected {}", describe(seen), describe(expected)));
    return completed;
  });
  expect_whole(result);
  EXPECT_EQ(result.ended, 0) << "the program ended where no hook, observer or command had run";
}

INSTANTIATE_TEST_SUITE_P(Operations, EcsAllocationFailureOwnQueue, ::testing::ValuesIn(queue_cases()),
                         [](const ::testing::TestParamInfo<QueueCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- a schedule's first run

// How often each system of the first-run scene ran; fixed room, so counting
// never allocates.
constexpr std::size_t FIRST_RUN_SYSTEMS = 48;
std::array<std::atomic<int>, FIRST_RUN_SYSTEMS> first_run_counts{};

struct Tally {
  int value = 0;
};

// 48 systems of three kinds, each counting its runs: command systems that
// spawn, queries (whose initialise makes their state) and writers of one
// resource (which the multi-threaded executor runs one after another).
// Every sixth system has a run condition; with `in_set`, the systems are in
// SetA.
void add_counted_systems(Schedule& schedule, std::size_t from, std::size_t to, bool in_set = false) {
  for (std::size_t i = from; i < to; ++i) {
    std::atomic<int>& count = first_run_counts[i];
    SystemConfigs configs = [&]() -> SystemConfigs {
      switch (i % 3) {
        case 0:
          return into_configs(into_system([&count, i](Commands commands) {
            ++count;
            commands.spawn(bundle(T3{static_cast<int>(i)}, S2{}));
          }));
        case 1:
          return into_configs(into_system([&count](Query<const T3&> query) {
            ++count;
            query.for_each([](const T3&) {});
          }));
        default:
          return into_configs(into_system([&count](ResMut<Tally> tally) {
            ++count;
            ++tally->value;
          }));
      }
    }();
    if (i % 6 == 5) configs = std::move(configs).run_if(into_system([](Res<Tally>) { return true; }));
    if (in_set) configs = std::move(configs).in_set(testing::SetA{});
    schedule.add_systems(std::move(configs));
  }
}

std::unique_ptr<Schedule> first_run_schedule(ExecutorKind kind) {
  auto schedule = std::make_unique<Schedule>(testing::TestSchedule{});
  schedule->set_executor_kind(kind);
  add_counted_systems(*schedule, 0, FIRST_RUN_SYSTEMS);
  return schedule;
}

// A set condition that allocates when it runs, so that a run can fail in it.
bool allocating_condition(Res<Tally> tally) { return std::make_unique<int>(tally->value) != nullptr; }

std::vector<std::string> first_run_count_faults(int expected) {
  std::vector<std::string> faults;
  for (std::size_t i = 0; i < FIRST_RUN_SYSTEMS; ++i) {
    if (first_run_counts[i] != expected)
      faults.push_back(fmt::format("system {} ran {} times, expected {}", i, first_run_counts[i].load(), expected));
  }
  return faults;
}

// A first run has some two thousand points, each building a world and a
// schedule of 48 systems; under the address sanitizer every fifth of them
// runs, which still lands in every step of the run.
#if KELVRA_TEST_LEAK_CHECK
constexpr long SANITIZED_STRIDE = 5;
#else
constexpr long SANITIZED_STRIDE = 5;
#endif

long task_blocks_kept() { return static_cast<long>(kelvra_tasks::cached_task_blocks()); }

// Builds the compute pool, if nothing has, and waits until each of its
// workers has made its first steps: a worker makes its lasting blocks (its
// context, its binding to the pool) when it first runs, which on a loaded
// machine may be long after the pool was built, in the middle of a point.
// False when they have not all started within a minute.
bool compute_pool_started() {
  static std::atomic<std::size_t> started{0};
  bool ours = false;
  const kelvra_tasks::TaskPool& pool = kelvra_tasks::ComputeTaskPool::get_or_init([&ours] {
    ours = true;
    return kelvra_tasks::TaskPoolBuilder().on_thread_spawn([] { ++started; }).build();
  });
  if (!ours && started.load() == 0) return true;  // another's pool: its workers cannot be counted
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (started.load() < pool.worker_count()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

class EcsAllocationFailureFirstRun : public ::testing::TestWithParam<ExecutorKind> {};

// For every n until the first run completes: the n-th allocation of the
// thread that runs the schedule fails (in building the schedule, in a
// system's initialise, in a system, in applying commands), and the world is
// whole; the next run runs every system once, and once the world and the
// schedule are gone, the blocks taken are those of a clean run. Or the
// program ends with the message, where a command had already run.
TEST_P(EcsAllocationFailureFirstRun, EveryPointLeavesEverySystemToTheNextRunAndGivesBackWhatItTook) {
  if (sweep_in_a_fresh_run()) return;
  const ExecutorKind kind = GetParam();
  // One clean scene, run twice: what it leaves taken is the mark.
  const auto clean = [kind] {
    const long before = blocks_taken();
    {
      World world;
      world.init_resource<Tally>();
      std::unique_ptr<Schedule> schedule = first_run_schedule(kind);
      schedule->run(world);
      schedule->run(world);
    }
    return blocks_left_over(before, 0, CLEAN_WAIT);
  };
  const Sweep result = sweep([&](long n, std::vector<std::string>& faults) {
    // The first clean scene of a process makes its lasting caches (the
    // interned labels, the compute pool and its workers' first steps) before
    // anything is counted. The queues of a failed run's systems warn when
    // they are dropped with their commands, and until a log is set up, the
    // log keeps such records for it: they go to a sink instead, so the count
    // is the ECS's own. The task blocks that the pool's threads keep for
    // their next tasks are not counted: their caches fill over many runs.
    static const long mark = [&] {
      platform::log::set_subscriber([](const platform::log::Record&) {});
      count_kept_blocks_with(&task_blocks_kept);
      if (kind == ExecutorKind::MultiThreaded && !compute_pool_started())
        faults.push_back("the compute pool's workers did not all start within a minute");
      return settled(clean);
    }();
    for (std::atomic<int>& count : first_run_counts) count = 0;
    const long before = blocks_taken();
    bool completed = false;
    {
      World world;
      world.init_resource<Tally>();
      std::unique_ptr<Schedule> schedule = first_run_schedule(kind);
      const Outcome outcome = run_failing([&] { schedule->run(world); }, n, faults);
      add_all(faults, faults_of(world));
      completed = outcome == Outcome::Completed && !failure_delivered;
      if (completed) {
        add_all(faults, first_run_count_faults(1));
      } else if (faults.empty() && n % 2 == 1) {
        // Every other point: the next run. The others drop the failed run's
        // world and schedule as they are.
        for (std::atomic<int>& count : first_run_counts) count = 0;
        schedule->run(world);
        add_all(faults, first_run_count_faults(1));
        add_all(faults, faults_of(world));
      }
    }
    if (const long left = blocks_left_over(before, mark); left != mark)
      faults.push_back(fmt::format("{} blocks left taken, a clean run leaves {}", left, mark));
    return completed;
  }, false, SANITIZED_STRIDE);
  expect_whole(result);
}

// A built schedule that gains systems, some in a set that gains a run
// condition, rebuilds on its next run: for every n until that run completes,
// the n-th allocation fails, and the next run runs every system, old and
// new, once; once everything is gone, the blocks taken are a clean run's.
TEST_P(EcsAllocationFailureFirstRun, ARebuildingRunKeepsEverySystemAndGivesBackWhatItTook) {
  if (sweep_in_a_fresh_run()) return;
  const ExecutorKind kind = GetParam();
  constexpr std::size_t BUILT = 4;
  constexpr std::size_t ADDED = 8;
  const auto scene = [kind](World& world) {
    world.init_resource<Tally>();
    auto schedule = std::make_unique<Schedule>(testing::TestSchedule{});
    schedule->set_executor_kind(kind);
    schedule->configure_sets(into_configs(testing::SetA{}).run_if(into_system<allocating_condition>()));
    add_counted_systems(*schedule, 0, BUILT, true);
    schedule->run(world);
    add_counted_systems(*schedule, BUILT, ADDED, true);
    schedule->configure_sets(into_configs(testing::SetA{}).run_if(into_system<allocating_condition>()));
    return schedule;
  };
  const auto counts = [](int expected) {
    std::vector<std::string> faults = first_run_count_faults(expected);
    // The systems past the scene's are never added.
    std::erase_if(faults, [](const std::string& fault) {
      return std::stoul(fault.substr(std::string_view("system ").size())) >= ADDED;
    });
    return faults;
  };
  const auto clean = [&] {
    const long before = blocks_taken();
    {
      World world;
      std::unique_ptr<Schedule> schedule = scene(world);
      schedule->run(world);
    }
    return blocks_left_over(before, 0, CLEAN_WAIT);
  };
  const Sweep result = sweep([&](long n, std::vector<std::string>& faults) {
    static const long mark = [&] {
      platform::log::set_subscriber([](const platform::log::Record&) {});
      count_kept_blocks_with(&task_blocks_kept);
      if (kind == ExecutorKind::MultiThreaded && !compute_pool_started())
        faults.push_back("the compute pool's workers did not all start within a minute");
      return settled(clean);
    }();
    const long before = blocks_taken();
    bool completed = false;
    {
      World world;
      std::unique_ptr<Schedule> schedule = scene(world);
      for (std::atomic<int>& count : first_run_counts) count = 0;
      const Outcome outcome = run_failing([&] { schedule->run(world); }, n, faults);
      add_all(faults, faults_of(world));
      completed = outcome == Outcome::Completed && !failure_delivered;
      if (completed) {
        add_all(faults, counts(1));
      } else if (faults.empty() && n % 2 == 1) {
        for (std::atomic<int>& count : first_run_counts) count = 0;
        schedule->run(world);
        add_all(faults, counts(1));
        add_all(faults, faults_of(world));
      }
    }
    if (const long left = blocks_left_over(before, mark); left != mark)
      faults.push_back(fmt::format("{} blocks left taken, a clean run leaves {}", left, mark));
    return completed;
  });
  expect_whole(result);
}

INSTANTIATE_TEST_SUITE_P(Executors, EcsAllocationFailureFirstRun,
                         ::testing::Values(ExecutorKind::SingleThreaded, ExecutorKind::MultiThreaded),
                         [](const ::testing::TestParamInfo<ExecutorKind>& info) {
                           return info.param == ExecutorKind::SingleThreaded ? "SingleThreaded" : "MultiThreaded";
                         });

}  // namespace
}  // namespace kelvra_ecs::allocation_failure_test
