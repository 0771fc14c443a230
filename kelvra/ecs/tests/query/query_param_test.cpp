/*
 * Runs queries as system parameters and checks what the systems see, write and refuse. A callable
 * is wrapped by into_system, initialized against a world, which is where conflicting access is
 * detected, and then run; results come back through captured vectors or are read from the world.
 * Change filters compare against each system's own last run, so the order of runs is part of what
 * these tests check. The last test fetches the same parameters by hand through SystemState, where
 * queued commands take effect on apply.
 */
#include "kelvra_ecs/system/into_system.hpp"
#include "kelvra_ecs/query/query_param.hpp"
#include "kelvra_ecs/system/system_state.hpp"

#include "support.hpp"

#include <platform/base/panic.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <type_traits>
#include <vector>

namespace kelvra_ecs {
namespace query_param_test {

using platform::base::Panic;

struct Position {
  int x = 0;
};
struct Velocity {
  int dx = 0;
};
struct Health {
  int hp = 0;
};
struct Player {};

using testing::panic_text;

// Iteration order depends on how entities are spread over archetypes, so results are ordered by
// index before comparison. The expected lists are written in spawn order, which is index order in
// these small worlds.
std::vector<Entity> sorted(std::vector<Entity> entities) {
  std::sort(entities.begin(), entities.end(), [](Entity a, Entity b) { return a.index() < b.index(); });
  return entities;
}

void apply_velocity(Query<std::tuple<Mut<Position>, const Velocity&>> movers) {
  movers.for_each([](Mut<Position> position, const Velocity& velocity) { position->x += velocity.dx; });
}

TEST(EcsQueryParam, SystemsReadAndWriteThroughQueries) {
  World world;
  const Entity a = world.spawn(bundle(Position{1}, Velocity{2})).id();
  const Entity b = world.spawn(bundle(Position{10}, Velocity{-1}, Health{3})).id();
  const Entity still = world.spawn(Position{100}).id();
  auto system = into_system<apply_velocity>();
  // A Mut in the query makes the system a writer. The reader further down takes only const data
  // and must be typed as read-only.
  static_assert(!std::is_base_of_v<ReadOnlySystem<void>, decltype(system)>);
  system.initialize(world);
  ASSERT_TRUE(system.run(world));
  ASSERT_TRUE(system.run(world));
  // Two runs add the velocity twice: 1 + 2 + 2 = 5 and 10 - 1 - 1 = 8. The third entity has no
  // Velocity, so the query does not match it.
  EXPECT_EQ(world.get<Position>(a)->x, 5);
  EXPECT_EQ(world.get<Position>(b)->x, 8);
  EXPECT_EQ(world.get<Position>(still)->x, 100);

  std::vector<int> seen;
  auto reader = into_system([&](Query<const Position&, With<Health>> positions) {
    for (const Position& p : positions.iter()) seen.push_back(p.x);
  });
  static_assert(std::is_base_of_v<ReadOnlySystem<void>, decltype(reader)>);
  reader.initialize(world);
  ASSERT_TRUE(reader.run(world));
  EXPECT_EQ(seen, std::vector<int>{8});
}

TEST(EcsQueryParam, ChangeFiltersFollowEachSystemsLastRun) {
  World world;
  const Entity a = world.spawn(bundle(Position{}, Velocity{})).id();
  const Entity b = world.spawn(bundle(Position{}, Velocity{})).id();
  const Entity c = world.spawn(Velocity{}).id();

  std::vector<Entity> changed_position;
  std::vector<Entity> added_health;
  std::vector<Entity> either;
  std::vector<bool> optional_present;
  auto watcher = into_system([&](Query<Entity, Changed<Position>> changed, Query<Entity, Added<Health>> added,
                                 Query<Entity, Or<Changed<Position>, Changed<Velocity>>> any,
                                 Query<Option<const Health&>, With<Velocity>> health) {
    changed_position.clear();
    added_health.clear();
    either.clear();
    optional_present.clear();
    changed.for_each([&](Entity e) { changed_position.push_back(e); });
    added.for_each([&](Entity e) { added_health.push_back(e); });
    any.for_each([&](Entity e) { either.push_back(e); });
    health.for_each([&](const Health* h) { optional_present.push_back(h != nullptr); });
  });
  watcher.initialize(world);

  // A system that has never run sees all existing data as changed, so the first run reports the
  // spawned components.
  ASSERT_TRUE(watcher.run(world));
  EXPECT_EQ(sorted(changed_position), (std::vector<Entity>{a, b}));
  EXPECT_EQ(sorted(either), (std::vector<Entity>{a, b, c}));
  EXPECT_EQ(optional_present, (std::vector<bool>{false, false, false}));

  ASSERT_TRUE(watcher.run(world));
  EXPECT_TRUE(changed_position.empty()) << "nothing changed since the last run";
  EXPECT_TRUE(either.empty());

  world.get_mut<Velocity>(c)->dx = 4;  // c has no Position: only the Or sees it
  *world.get_mut<Position>(b) = Position{7};
  // Inserting Health moves the entity to another archetype, but its Position keeps its old tick.
  // That is why it shows up under Added<Health> and not under Changed<Position>.
  world.entity_mut(a).insert(Health{1});
  ASSERT_TRUE(watcher.run(world));
  EXPECT_EQ(changed_position, std::vector<Entity>{b});
  EXPECT_EQ(added_health, std::vector<Entity>{a});
  EXPECT_EQ(sorted(either), (std::vector<Entity>{b, c}));
  // The query gives no order to rely on here, so the test counts the one entity that has Health
  // instead of comparing positions.
  EXPECT_EQ(std::count(optional_present.begin(), optional_present.end(), true), 1);

  ASSERT_TRUE(watcher.run(world));
  EXPECT_TRUE(added_health.empty());
}

TEST(EcsQueryParam, MutStampsOnlyWhatIsWritten) {
  World world;
  const Entity a = world.spawn(Position{1}).id();
  const Entity b = world.spawn(Position{2}).id();
  auto writer = into_system([&](Query<std::tuple<Entity, Mut<Position>>> positions) {
    positions.for_each([&](Entity e, Mut<Position> p) {
      // Assigning through the arrow operator stamps the changed tick, while reading through get
      // leaves it alone. Both entities are visited, so only the kind of access separates them.
      if (e == b) p->x = 20;
      else (void)p.get().x;
    });
  });
  std::vector<Entity> changed;
  auto watcher = into_system([&](Query<Entity, Changed<Position>> q) {
    changed.clear();
    q.for_each([&](Entity e) { changed.push_back(e); });
  });
  writer.initialize(world);
  watcher.initialize(world);
  // This run moves the watcher's last run past the spawns. Without it, both entities would still
  // count as changed in the run after the writer.
  ASSERT_TRUE(watcher.run(world));
  ASSERT_TRUE(writer.run(world));
  ASSERT_TRUE(watcher.run(world));
  EXPECT_EQ(changed, std::vector<Entity>{b});
  (void)a;
}

TEST(EcsQueryParam, ConflictingQueriesAbortWithK0001) {
  // Type and system names all print as this one placeholder, so the same expected text serves both
  // conflicting cases. A Single is reported as the Query it is built on.
  const std::string n = "Enable the debug feature to see the name";
  const std::string expected = "error[K0001]: Query<" + n + ", " + n + "> in system " + n + " accesses component(s) " +
                               n + " in a way that conflicts with a previous system parameter. Consider using "
                               "`Without<T>` to create disjoint Queries or merging conflicting Queries into a "
                               "`ParamSet`. See: docs/errors/K0001.md";
  World world;
  EXPECT_EQ(panic_text([&] {
              into_system([](Query<Mut<Position>>, Query<const Position&>) {}).initialize(world);
            }),
            expected);
  EXPECT_EQ(panic_text([&] {
              into_system([](Query<const Position&>, Single<Mut<Position>>) {}).initialize(world);
            }),
            expected);
  EXPECT_EQ(panic_text([&] {
              into_system([](Query<Mut<Position>, With<Player>>, Query<Mut<Position>, Without<Player>>) {})
                  .initialize(world);
            }),
            "<no panic>")
      << "Without makes the two queries disjoint";
  // Two shared reads of one component never conflict, so no filter is needed to keep these queries
  // apart.
  EXPECT_EQ(panic_text([&] { into_system([](Query<const Position&>, Query<const Position&>) {}).initialize(world); }),
            "<no panic>");
}

TEST(EcsQueryParam, SingleSkipsUnlessExactlyOneMatches) {
  World world;
  int runs = 0;
  auto system = into_system([&](Single<Mut<Health>, With<Player>> player) {
    ++runs;
    player->hp += 1;
  });
  system.initialize(world);

  // A skipped run must leave no trace: neither the world's change tick nor the system's last run
  // may move. Otherwise changes made before the skip could be missed by the next real run.
  const auto expect_skip = [&](const char* message) {
    const Tick tick = world.change_tick();
    const Tick last_run = system.get_last_run();
    SystemResult<void> result = system.run(world);
    ASSERT_FALSE(result);
    ASSERT_TRUE(result.error().is_skipped());
    EXPECT_EQ(result.error().skipped()->message, message);
    EXPECT_TRUE(result.error().skipped()->field.empty());
    EXPECT_EQ(world.change_tick(), tick);
    EXPECT_EQ(system.get_last_run(), last_run);
  };
  expect_skip("No matching entities");
  const Entity one = world.spawn(bundle(Health{5}, Player{})).id();
  // Has Health but no Player, so it does not match and the Single still finds exactly one entity.
  world.spawn(Health{50});
  ASSERT_TRUE(system.run(world));
  EXPECT_EQ(world.get<Health>(one)->hp, 6);
  world.spawn(bundle(Health{7}, Player{}, Velocity{}));
  expect_skip("Multiple matching entities");
  EXPECT_EQ(runs, 1);

  // Two players exist at this point. run reports that as a skip, but run_unsafe goes straight to
  // fetching the parameter, which panics.
  EXPECT_EQ(panic_text([&] { (void)system.run_unsafe(world.as_unsafe_world_cell()); }),
            "The query was expected to contain exactly one matching entity.: MultipleEntities(DebugName)");
}

TEST(EcsQueryParam, DefaultFiltersHideDisabledAndInternalEntities) {
  World world;
  const Entity visible = world.spawn(Position{}).id();
  const Entity disabled = world.spawn(bundle(Position{}, Disabled{})).id();
  const Entity internal = world.spawn(bundle(Position{}, Internal{})).id();
  std::vector<Entity> plain;
  std::vector<Entity> with_disabled;
  // Naming Disabled in a filter lifts the default exclusion for that component in that query
  // alone. The first query names neither marker and so sees neither marked entity.
  auto system = into_system([&](Query<Entity, With<Position>> all, Query<Entity, With<Disabled>> off) {
    plain.clear();
    with_disabled.clear();
    all.for_each([&](Entity e) { plain.push_back(e); });
    off.for_each([&](Entity e) { with_disabled.push_back(e); });
  });
  system.initialize(world);
  ASSERT_TRUE(system.run(world));
  EXPECT_EQ(plain, std::vector<Entity>{visible});
  EXPECT_EQ(with_disabled, std::vector<Entity>{disabled});
  world.entity_mut(disabled).remove<Disabled>();
  ASSERT_TRUE(system.run(world));
  EXPECT_EQ(sorted(plain), (std::vector<Entity>{visible, disabled}));
  (void)internal;
}

TEST(EcsQueryParam, SystemStateFetchesQueries) {
  World world;
  world.spawn(Position{3});
  SystemState<Query<const Position&>, Commands> state(world);
  {
    auto [positions, commands] = state.get(world);
    // A C++17 lambda cannot capture a structured binding, so the callback reaches the commands
    // through an ordinary reference.
    Commands& queued = commands;
    positions.for_each([&](const Position& p) { queued.spawn(Velocity{p.x}); });
  }
  // The spawns queued during the iteration reach the world here. The Single below needs the
  // resulting Velocity, and exactly one is made because one Position exists.
  state.apply(world);
  SystemState<Single<const Velocity&>> velocity(world);
  auto [single] = velocity.get(world);
  EXPECT_EQ(single->dx, 3);
}

}  // namespace query_param_test
}  // namespace kelvra_ecs
