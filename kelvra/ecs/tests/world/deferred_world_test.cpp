/*
 * Exercises the restricted world handle that hooks and observers receive, along with the unsafe
 * cells that give access to the same world. Hook effects and observer calls are written to a
 * shared journal, so the tests can compare exact dispatch order. Values and resources change at
 * once through the handle, while queued commands wait until the dispatch is over. The observer
 * tests fill the world's observer tables by hand and then spawn or trigger to see which entries
 * run.
 */
#include "kelvra_ecs/world/deferred_world.hpp"

#include "kelvra_ecs/observer/trigger.hpp"
#include "kelvra_ecs/world/world.hpp"
#include "world_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace kelvra_ecs {
namespace deferred_world_test {

using testing::Hooked;
using testing::journal;
using ::testing::ElementsAre;

struct Counter {
  int value = 0;
};
struct Health {
  int value = 10;
};
struct Frozen {
  // Declares the component immutable, which makes it a fit subject for the fetch that skips the
  // mutability check.
  static constexpr bool MUTABLE = false;
  int value = 1;
};

// On insert: reads Health, writes it back halved, bumps the Counter resource
// and queues a command, all through the deferred world.
struct Poison {
  static void on_insert(DeferredWorld world, HookContext context) {
    Health* health = world.get_mut<Health>(context.entity);
    // Records -1 when the entity has no Health, which keeps that case distinct from a real
    // reading.
    journal().push_back(fmt::format("poison sees {}", health ? health->value : -1));
    if (health) health->value /= 2;
    if (Counter* counter = world.get_resource_mut<Counter>()) ++counter->value;
    // Only queues the entry, so "command" lands in the journal after the remaining hooks of the
    // same spawn.
    world.queue_command([](World&) { journal().push_back("command"); });
  }
};

class EcsDeferredWorld : public ::testing::Test {
 protected:
  // The journal is shared between tests, so entries left by an earlier one would break the exact
  // comparisons.
  void SetUp() override { journal().clear(); }
  World world;
};

TEST_F(EcsDeferredWorld, HooksChangeValuesAndResourcesAndTheirCommandsRunAfterTheDispatch) {
  world.insert_resource(Counter{});
  world.increment_change_tick();
  EntityWorldMut entity = world.spawn(bundle(Health{}, Poison{}, Hooked<1>{}));
  // The add hook runs before either insert hook, although Poison precedes Hooked<1> in the bundle.
  // Poison already sees Health at 10, so the bundle's values are in place before insert hooks run.
  EXPECT_THAT(journal(), ElementsAre("add 1=1", "poison sees 10", "insert 1=1", "command"));
  EXPECT_EQ(entity.get<Health>()->value, 5);
  EXPECT_EQ(world.resource<Counter>().value, 1);
  // Counter was inserted at tick 1 and changed by the hook at tick 2. Health was both added and
  // halved at tick 2, so its two ticks agree.
  EXPECT_EQ(world.get_resource_change_ticks<Counter>(), (ComponentTicks{Tick{1}, Tick{2}}));
  EXPECT_EQ(entity.get_change_ticks<Health>(), (ComponentTicks{Tick{2}, Tick{2}}));
}

TEST_F(EcsDeferredWorld, ReadsOfMissingEntitiesAndComponentsFindNothing) {
  DeferredWorld deferred = world.as_deferred();
  const Entity entity = world.spawn(Health{}).id();
  // Counter has not been registered in this world, and the lookup still answers with null instead
  // of failing.
  EXPECT_EQ(deferred.get<Counter>(entity), nullptr);
  EXPECT_EQ(deferred.get<Health>(Entity::from_index(40)), nullptr);
  EXPECT_FALSE(deferred.get_entity(Entity::from_index(40)).has_value());
  EXPECT_EQ(deferred.get_resource<Counter>(), nullptr);
  EXPECT_FALSE(deferred.contains_resource<Counter>());
  EXPECT_EQ(deferred.get_entity(entity)->get<Health>()->value, 10);
}

TEST_F(EcsDeferredWorld, EntityCellsFetchByIdWithoutAnImmutabilityCheck) {
  const Entity entity = world.spawn(Frozen{}).id();
  const UnsafeEntityCell cell = *world.as_unsafe_world_cell().get_entity(entity);
  const ComponentId frozen = *world.component_id<Frozen>();
  auto fetched = cell.get_mut_assume_mutable_by_id(frozen);
  ASSERT_TRUE(fetched.has_value());
  // The fetch yields an untyped pointer, so the cast is valid only because the id came from Frozen
  // itself.
  static_cast<Frozen*>(fetched->value)->value = 2;
  EXPECT_EQ(world.get<Frozen>(entity)->value, 2);

  const ComponentId health = world.register_component<Health>();
  // A registered id that the entity lacks and an id the world has never issued give different
  // errors.
  EXPECT_EQ(cell.get_mut_assume_mutable_by_id(health).error(), ComponentByIdError::MissingOnEntity);
  EXPECT_EQ(cell.get_mut_assume_mutable_by_id(ComponentId{500}).error(), ComponentByIdError::UnknownComponent);
  EXPECT_TRUE(cell.contains_type_id(type_id<Frozen>()));
  EXPECT_FALSE(cell.contains_type_id(type_id<Counter>()));
}

TEST_F(EcsDeferredWorld, WorldCellSharesTicksQueueAndReservations) {
  const UnsafeWorldCell cell = world.as_unsafe_world_cell();
  EXPECT_EQ(cell.id(), world.id());
  // Returns the tick before the increment: the world goes from 1 to 2 and the call yields 1.
  EXPECT_EQ(cell.increment_change_tick(), Tick{1});
  EXPECT_EQ(world.change_tick(), Tick{2});
  const Entity reserved = cell.reserve_entity();
  // The command looks up the reserved entity while the flush is running. It finds it, so reserved
  // ids are placed before queued commands run.
  cell.command_queue().push([reserved](World& w) { journal().push_back(w.get_entity(reserved) ? "placed" : "missing"); });
  world.flush();
  EXPECT_THAT(journal(), ElementsAre("placed"));
}

struct Ping {
  int value = 0;
};

void record_ping(DeferredWorld, Entity observer, TriggerContext, void* event, void*) {
  // The event arrives untyped, and the cast relies on this function being registered only under
  // Ping's key.
  journal().push_back(fmt::format("ping {} by {}", static_cast<Ping*>(event)->value, observer.index()));
}

// Ignores the event pointer, so it can serve the ADD tables, where only the observer's identity
// matters.
void record_group(DeferredWorld, Entity observer, TriggerContext, void*, void*) {
  journal().push_back(fmt::format("observer {}", observer.index()));
}

TEST_F(EcsDeferredWorld, GlobalTriggersRunOnlyWhenTheKeyHasObservers) {
  world.trigger(Ping{1});
  // With no key registered for Ping the trigger ends early and is not even counted. The second
  // one, which has an observer, brings the counter to 1.
  EXPECT_EQ(world.trigger_counter(), 0u);
  const EventKey key = world.register_event_key<Ping>();
  world.observers().get_observers_mut(key).global_observers.emplace(Entity::from_index(9), &record_ping);
  world.trigger(Ping{2});
  EXPECT_THAT(journal(), ElementsAre("ping 2 by 9"));
  EXPECT_EQ(world.trigger_counter(), 1u);
}

TEST_F(EcsDeferredWorld, EntityObserversRunBeforeComponentObserversAndEntityFiltersApply) {
  const ComponentId health = world.register_component<Health>();
  // The id has to be known before the spawn because the tables are keyed by it; the assertion on
  // the spawn result confirms the guess.
  const Entity first = Entity::from_index(0);  // the first entity this world spawns
  CachedObservers& add = world.observers().get_observers_mut(ADD);
  add.entity_observers[first].emplace(Entity::from_index(100), &record_group);
  add.component_observers[health].global_observers.emplace(Entity::from_index(101), &record_group);
  add.component_observers[health].entity_observers[first].emplace(Entity::from_index(102), &record_group);

  ASSERT_EQ(world.spawn(Health{}).id(), first);
  EXPECT_THAT(journal(), ElementsAre("observer 100", "observer 101", "observer 102"));
  journal().clear();
  // The second entity matches no entity-specific entry, so only the component's global observer,
  // 101, runs.
  world.spawn(Health{});
  EXPECT_THAT(journal(), ElementsAre("observer 101"));
}

}  // namespace deferred_world_test
}  // namespace kelvra_ecs
