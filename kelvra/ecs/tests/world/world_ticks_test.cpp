/*
 * Checks how a World keeps its change ticks usable as the 32-bit counter wraps, and what clear_all
 * removes and keeps. The tick tests set the change tick by hand, stamp an entity, a resource and a
 * non-send resource at it, jump ahead and run check_change_ticks, then read the stored ticks back.
 * The clear tests fill a world, clear it and fill it again, so that anything left behind shows up
 * in reused entity ids, archetype counts, observer runs or the journal. That journal and the
 * Tracked::live counter outlast a single world, so tests empty the one and measure the other
 * against a baseline.
 */
#include "kelvra_ecs/world/commands.hpp"
#include "kelvra_ecs/observer/observer_component.hpp"
#include "kelvra_ecs/world/world.hpp"

#include "support.hpp"
#include "world_support.hpp"

#include <gtest/gtest.h>
#include <platform/base/panic.hpp>

#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

namespace kelvra_ecs {
namespace world_ticks_test {

using platform::base::Panic;
using testing::Hooked;
using testing::journal;
using testing::Tracked;

struct Plain {
  int value = 0;
};
// Declares sparse-set storage, whereas Plain declares none and sits in a table column; spawning
// both together covers the two kinds of component storage.
struct Sparse {
  static constexpr StorageType STORAGE_TYPE = StorageType::SparseSet;
  int value = 0;
};
// Each N is a separate type and so gets its own resource id, which lets several counters live side
// by side in one world.
template <int N>
struct Counter {
  int value = N;
};
// Holding a Tracked makes each stored value count in Tracked::live, so a value leaked or dropped
// twice by clear_all shifts the total.
struct OwnedTable {
  Tracked tracked = Tracked();
};
struct OwnedSparse {
  static constexpr StorageType STORAGE_TYPE = StorageType::SparseSet;
  Tracked tracked = Tracked();
};
struct OwnedResource {
  Tracked tracked = Tracked();
};
struct OwnedNonSend {
  Tracked tracked = Tracked();
};

// 4,000,000,000 - 500,000,000 is older than MAX_TICK_AGE: clamped to
// 4,000,000,000 + 1,036,800,000 modulo 2^32.
constexpr std::uint32_t NOW = 4'000'000'000u;
constexpr std::uint32_t OLD = 500'000'000u;
// At NOW this is 3,200,000,000 ticks old, just under the maximum age of 3,258,167,296 (NOW minus
// CLAMPED), so the clamp must leave it alone.
constexpr std::uint32_t RECENT = 800'000'000u;
constexpr std::uint32_t CLAMPED = 741'832'704u;

ComponentTicks ticks(Tick added, Tick changed) { return ComponentTicks{added, changed}; }

// Everything the clamp visits, stamped at one change tick.
struct Stamped {
  Entity entity;
  ComponentId send;
  ComponentId non_send;
};

// The tick is set before anything is stored, because the stores are stamped with the current one.
// Calls on the same world need different N, and N + 100 must not meet another call's N, or a later
// insert would replace an earlier resource and its stamp.
template <int N>
Stamped stamp_everything(World& world, std::uint32_t at) {
  world.set_change_tick(Tick{at});
  const Entity entity = world.spawn(std::tuple{Plain{N}, Sparse{N}}).id();
  world.insert_resource(Counter<N>{});
  world.insert_non_send_resource(Counter<N + 100>{});
  return Stamped{entity, *world.resource_id<Counter<N>>(), *world.resource_id<Counter<N + 100>>()};
}

void expect_stamped_at(World& world, const Stamped& stamped, std::uint32_t tick) {
  const ComponentTicks expected = ticks(Tick{tick}, Tick{tick});
  const EntityRef entity = world.entity(stamped.entity);
  EXPECT_EQ(entity.get_change_ticks<Plain>(), expected) << "table column";
  EXPECT_EQ(entity.get_change_ticks<Sparse>(), expected) << "sparse set";
  EXPECT_EQ(world.get_resource_change_ticks_by_id(stamped.send), expected) << "resource";
  EXPECT_EQ(world.storages().non_send_resources.get(stamped.non_send)->get_ticks(), expected)
      << "non-send resource";
  // The entity's own spawn tick is held apart from its components' ticks, so the maintenance has
  // to clamp it as well.
  EXPECT_EQ(world.entities().meta(stamped.entity.index())->spawned_or_despawned, Tick{tick})
      << "entity spawn";
}

TEST(EcsWorldTicks, MaintenanceClampsOnlyTicksOlderThanTheMaximumAge) {
  World world;
  const Stamped old = stamp_everything<1>(world, OLD);
  const Stamped recent = stamp_everything<2>(world, RECENT);

  world.set_change_tick(Tick{NOW});
  // A returned tick means the maintenance ran at that tick; nullopt means it was not due.
  EXPECT_EQ(world.check_change_ticks(), Tick{NOW});
  EXPECT_EQ(world.last_maintenance_tick(), Tick{NOW});
  expect_stamped_at(world, old, CLAMPED);
  expect_stamped_at(world, recent, RECENT);
}

TEST(EcsWorldTicks, MaintenanceThatIsNotDueChangesNothing) {
  World world;
  std::vector<Tick> seen;
  world.add_observer([&](On<TickCheck> check) { seen.push_back(check->present_tick()); });
  const Stamped stamped = stamp_everything<1>(world, RECENT);
  world.set_change_tick(Tick{NOW});
  ASSERT_EQ(world.check_change_ticks(), Tick{NOW});
  // Read after the first run, so an unchanged counter in the loop shows that a skipped check
  // dispatches no TickCheck event.
  const std::uint32_t counter = world.trigger_counter();

  // Less than an interval later (the second case wraps past 2^32) the stored
  // ticks are older than the maximum age, but the next run is not due yet.
  struct Case {
    std::uint32_t since_last_run;
    bool due;
  };
  for (const Case c : {Case{TICK_CHECK_INTERVAL / 2, false}, Case{TICK_CHECK_INTERVAL - 1, false}}) {
    SCOPED_TRACE(c.since_last_run);
    world.set_change_tick(Tick{NOW + c.since_last_run});
    EXPECT_EQ(world.check_change_ticks(), std::nullopt);
    EXPECT_EQ(world.last_maintenance_tick(), Tick{NOW});
    EXPECT_EQ(world.trigger_counter(), counter);
    expect_stamped_at(world, stamped, RECENT);
  }
  EXPECT_EQ(seen, std::vector<Tick>{Tick{NOW}});

  const Tick due{NOW + TICK_CHECK_INTERVAL};
  world.set_change_tick(due);
  EXPECT_EQ(world.check_change_ticks(), due);
  EXPECT_EQ(world.last_maintenance_tick(), due);
  // The stamp is now too old and is moved to exactly the maximum age. The subtraction is unsigned,
  // so it stays right although the due tick has itself wrapped past zero.
  expect_stamped_at(world, stamped, due.tick - MAX_TICK_AGE);
  EXPECT_EQ(seen, (std::vector<Tick>{Tick{NOW}, due}));
}

TEST(EcsWorldTicks, FreshWorldIsNotDueAndFirstRunRegistersTheTickCheckKey) {
  World world;
  EXPECT_EQ(world.check_change_ticks(), std::nullopt);
  EXPECT_FALSE(world.component_id<EventMarker<TickCheck>>().has_value());

  // Ids are handed out in sequence, so the current length is the id that the next registration,
  // here the event key, must receive.
  const std::size_t next_id = world.component_ids().len();
  // Exactly one interval is already due: the bound is inclusive.
  world.set_change_tick(Tick{TICK_CHECK_INTERVAL});
  EXPECT_EQ(world.check_change_ticks(), Tick{TICK_CHECK_INTERVAL});
  EXPECT_EQ(world.component_id<EventMarker<TickCheck>>(), ComponentId{static_cast<std::uint32_t>(next_id)});
  EXPECT_EQ(world.trigger_counter(), 0u) << "no observer table for the key, so no dispatch";
}

TEST(EcsWorldTicks, TickCheckObserversSeeTheTickAndTheirCommandsAreApplied) {
  World world;
  std::vector<Tick> seen;
  world.add_observer([&](On<TickCheck> check, Commands commands) {
    seen.push_back(check->tick);
    commands.spawn(Plain{7});
  });
  const std::uint32_t counter = world.trigger_counter();
  world.set_change_tick(Tick{NOW});

  EXPECT_EQ(world.check_change_ticks(), Tick{NOW});
  EXPECT_EQ(seen, std::vector<Tick>{Tick{NOW}});
  EXPECT_EQ(world.trigger_counter(), counter + 1);
  // A sum rather than a flag: an observer run twice would give 14.
  int spawned = 0;
  QueryState<const Plain&>(world).query(world).for_each([&](const Plain& plain) { spawned += plain.value; });
  EXPECT_EQ(spawned, 7) << "the flush before returning applied the observer's commands";
}

TEST(EcsWorldTicks, ClearTrackersAdvancesTheTicksAndTheRemovedBuffers) {
  // The last value is the largest 32-bit tick, where n + 1 becomes 0.
  for (const std::uint32_t n : {1u, 1'000u, 0xFFFF'FFFFu}) {
    SCOPED_TRACE(n);
    World world;
    const ComponentId plain = world.register_component<Plain>();
    const Entity entity = world.spawn(Plain{}).id();
    world.despawn(entity);
    world.set_change_tick(Tick{n});

    world.clear_trackers();
    EXPECT_EQ(world.last_change_tick(), Tick{n});
    EXPECT_EQ(world.change_tick(), Tick{n + 1}) << "wraps";
    // This pointer is read again after the second clear_trackers, so the test relies on the buffer
    // staying in place. The first call moves the despawn message from current to previous, and the
    // second discards it.
    const RemovedComponentBuffer* removed = world.removed_components().get(plain);
    ASSERT_NE(removed, nullptr);
    EXPECT_TRUE(removed->current().empty());
    ASSERT_EQ(removed->previous().size(), 1u);
    EXPECT_EQ(removed->previous()[0].entity, entity);

    world.clear_trackers();
    EXPECT_EQ(removed->len(), 0u) << "a message lives for two updates";
  }
}

class EcsWorldClearAll : public ::testing::Test {
 protected:
  void SetUp() override { journal().clear(); }
  World world;
};

TEST_F(EcsWorldClearAll, DropsEntitiesComponentsAndResourcesKeepingRegistrations) {
  const int live_before = Tracked::live;
  for (int i = 0; i < 3; ++i) world.spawn(std::tuple{OwnedTable{}, Plain{i}});
  for (int i = 0; i < 2; ++i) world.spawn(std::tuple{OwnedSparse{}, Sparse{i}});
  world.spawn_empty();
  world.insert_resource(OwnedResource{});
  world.insert_non_send_resource(OwnedNonSend{});
  const ComponentId table_id = *world.component_id<OwnedTable>();
  const ComponentId sparse_id = *world.component_id<OwnedSparse>();
  const std::size_t archetypes = world.archetypes().len();
  const Tick change_tick = world.change_tick();
  // Three table values, two sparse ones, one resource and one non-send resource make 7.
  ASSERT_EQ(Tracked::live, live_before + 7);

  world.clear_all();
  EXPECT_EQ(Tracked::live, live_before) << "every value dropped once";
  EXPECT_TRUE(world.entities().is_empty());
  EXPECT_FALSE(world.contains_resource<OwnedResource>());
  EXPECT_FALSE(world.contains_non_send<OwnedNonSend>());
  EXPECT_EQ(world.archetypes().len(), archetypes);
  for (const Archetype& archetype : world.archetypes()) EXPECT_EQ(archetype.len(), 0u);
  for (const Table& table : world.storages().tables) EXPECT_EQ(table.entity_count(), 0u);
  EXPECT_EQ(world.change_tick(), change_tick);

  const Entity first = world.spawn_empty().id();
  // Indices restart at 0 with the first generation, so an Entity kept from before the clear can
  // equal one issued after it.
  EXPECT_EQ(first, Entity::from_index(0, EntityGeneration::first()));
  const Entity second = world.spawn(std::tuple{OwnedTable{Tracked("again")}, Plain{5}}).id();
  const Entity third = world.spawn(std::tuple{OwnedSparse{Tracked("sparse")}, Sparse{6}}).id();
  EXPECT_EQ(second, Entity::from_index(1, EntityGeneration::first()));
  EXPECT_EQ(world.component_id<OwnedTable>(), table_id);
  EXPECT_EQ(world.component_id<OwnedSparse>(), sparse_id);
  EXPECT_EQ(*world.get<OwnedTable>(second)->tracked.text, "again");
  EXPECT_EQ(world.get<Plain>(second)->value, 5);
  EXPECT_EQ(*world.get<OwnedSparse>(third)->tracked.text, "sparse");
  EXPECT_EQ(world.get<Sparse>(third)->value, 6);
  EXPECT_EQ(world.archetypes().len(), archetypes) << "the kept archetypes were found again";
  EXPECT_EQ(world.entity(second).archetype().len(), 1u);
}

TEST_F(EcsWorldClearAll, ObserversEndWithTheirEntitiesWhileHooksStay) {
  using H = Hooked<1>;
  // Rows 0 and 1 are issued again after the clear: an observer kept in the
  // tables would run for whichever entity takes them.
  int old_runs = 0;
  const Entity old_observer = world.add_observer([&](On<Add, Plain>) { ++old_runs; }).id();
  const Entity watched = world.spawn_empty().id();
  world.entity_mut(watched).observe([&](On<Add, Plain>) { ++old_runs; });
  world.add_observer([&](On<TickCheck>) { ++old_runs; });
  world.entity_mut(watched).insert(Plain{});
  world.spawn(std::tuple{Plain{}, H{}});
  // Inserting into the watched entity runs both the global and the entity's own observer, and the
  // spawn runs the global one again: 2 + 1 = 3. The TickCheck observer has not run yet.
  ASSERT_EQ(old_runs, 3);
  journal().clear();

  world.clear_all();
  for (const Archetype& archetype : world.archetypes()) {
    // Keys 0 to 4 are the lifecycle events Add, Insert, Replace, Remove and Despawn. Archetypes
    // survive the clear, so flags cached on them have to be reset.
    for (std::size_t key = 0; key < 5; ++key) {
      EXPECT_FALSE(archetype.has_flag(ArchetypeFlagBits::observer_bit(key))) << "no observer bit left";
    }
    if (archetype.contains(*world.component_id<H>())) {
      // Hooks belong to the component's registration, which is kept, so this flag must survive.
      EXPECT_TRUE(archetype.has_add_hook());
    }
  }

  int new_runs = 0;
  const Entity new_observer = world.add_observer([&](On<Add, Plain>) { ++new_runs; }).id();
  EXPECT_EQ(new_observer, old_observer);
  const Entity plain = world.spawn(Plain{}).id();
  EXPECT_EQ(plain, watched);
  world.spawn(std::tuple{Plain{}, H{}});
  EXPECT_EQ(new_runs, 2);
  // The journal was emptied just before clear_all, so the absence of replace, remove or despawn
  // entries also shows that clearing runs no hooks.
  EXPECT_EQ(journal(), (std::vector<std::string>{"add 1=1", "insert 1=1"}));
  // This archetype dates from before the clear, so adding the new observer must have set the flag
  // on it again.
  EXPECT_TRUE(world.entity(plain).archetype().has_add_observer());

  // A check at NOW gives the old TickCheck observer its chance to run; old_runs staying at 3
  // proves it is gone.
  world.set_change_tick(Tick{NOW});
  world.check_change_ticks();
  EXPECT_EQ(old_runs, 3);
}

TEST_F(EcsWorldClearAll, DropsRemovedComponentMessages) {
  const ComponentId plain = world.register_component<Plain>();
  world.despawn(world.spawn(Plain{}).id());
  // Moves the first message to the previous half, so the second despawn leaves one message in each
  // half and the clear has to empty both.
  world.clear_trackers();
  world.despawn(world.spawn(Plain{}).id());
  ASSERT_EQ(world.removed_components().get(plain)->len(), 2u);

  world.clear_all();
  EXPECT_EQ(world.removed_components().get(plain)->len(), 0u);
}

TEST_F(EcsWorldClearAll, NonSendResourceOfAnotherThreadPanicsAfterClearingTheRest) {
  world.insert_non_send_resource(Counter<1>{});
  world.insert_resource(Counter<2>{});
  world.spawn(Plain{});
  // The panic is caught inside the thread, since an exception leaving a thread's function ends the
  // process. Joining first makes the cleared state visible to the checks below.
  std::thread([&] { EXPECT_THROW(world.clear_all(), Panic); }).join();
  EXPECT_TRUE(world.entities().is_empty());
  EXPECT_FALSE(world.contains_resource<Counter<2>>());
  EXPECT_FALSE(world.contains_non_send<Counter<1>>());
}

}  // namespace world_ticks_test
}  // namespace kelvra_ecs
