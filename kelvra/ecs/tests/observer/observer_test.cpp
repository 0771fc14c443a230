/*
 * Drives observers through a real World: lifecycle events raised by inserting, removing and
 * despawning, events triggered by hand, and the tables that link an observer entity to its event,
 * component or watched entities. Each test builds its own World and lets observers write into
 * captured locals or the shared journal, then compares what was written with the expected order or
 * count. The journal outlives a single call, so it is cleared before each step whose lines are
 * compared. Observers are entities themselves, so despawning one is how it is unregistered, and
 * despawning what it watches can take it along.
 */
#include "kelvra_ecs/observer/observer_component.hpp"

#include "world_support.hpp"

#include <platform/base/panic.hpp>
#include <platform/log/log.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kelvra_ecs {
namespace observer_test {

using testing::Hooked;
using testing::journal;

struct C {
  int value = 0;
};
struct D {};
struct Other {};
struct Ping {
  int n = 0;
};
// An event aimed at one entity. event_target() names the entity whose own observers run besides
// the global ones; Ping has no such method and is only used here with observers that watch no
// entity.
struct Poke {
  Entity target;
  [[nodiscard]] Entity event_target() const noexcept { return target; }
};

TEST(EcsObserver, GroupsRunInOrderAndOncePerDispatch) {
  World world;
  const Entity e = world.spawn_empty().id();
  const Entity other = world.spawn_empty().id();
  std::vector<std::string> order;
  world.add_observer([&](On<Add, C>) { order.push_back("C anywhere"); });
  world.entity_mut(e).observe([&](On<Add, C>) { order.push_back("C on e"); });
  world.entity_mut(e).observe([&](On<Add>) { order.push_back("e, any component"); });
  // Matches through two component groups of one dispatch: runs once.
  world.add_observer([&](On<Add, std::tuple<C, D>> added) {
    // The count tells how much of the dispatch matched: 2 when C and D go into e together, 1 when
    // only C goes into `other`.
    order.push_back("C or D " + std::to_string(added.components().size()));
  });

  // Inside one group the order is the table's own; across groups it is fixed.
  const auto sorted_middle = [](std::vector<std::string> v, std::size_t from, std::size_t to) {
    // Sorts the half-open range [from, to) of a copy, so `order` itself keeps the sequence in
    // which the observers ran.
    std::sort(v.begin() + static_cast<std::ptrdiff_t>(from), v.begin() + static_cast<std::ptrdiff_t>(to));
    return v;
  };
  world.entity_mut(e).insert(bundle(C{}, D{}));
  // Must stop the test on a mismatch: the slice below takes iterators up to index 3, which would
  // be past the end of a shorter list.
  ASSERT_EQ(order.size(), 4u);
  // Positions 1 and 2 are sorted because both belong to the world-wide component group. Position 0
  // (entity, any component) and position 3 (entity and component) are compared as they ran,
  // although they were registered after "C anywhere".
  EXPECT_EQ(sorted_middle(order, 1, 3),
            (std::vector<std::string>{"e, any component", "C anywhere", "C or D 2", "C on e"}));
  order.clear();
  // `other` has no observers of its own, so both entries bound to e stay silent and two lines
  // remain.
  world.entity_mut(other).insert(C{});
  EXPECT_EQ(sorted_middle(order, 0, order.size()), (std::vector<std::string>{"C anywhere", "C or D 1"}));
}

TEST(EcsObserver, ObserversRunInTheirPlaceAmongTheHooks) {
  World world;
  world.add_observer([](On<Add, Hooked<1>>) { journal().push_back("Add observer"); });
  world.add_observer([](On<Insert, Hooked<1>>) { journal().push_back("Insert observer"); });
  world.add_observer([](On<Replace, Hooked<1>>) { journal().push_back("Replace observer"); });
  world.add_observer([](On<Remove, Hooked<1>>) { journal().push_back("Remove observer"); });
  world.add_observer([](On<Despawn, Hooked<1>>) { journal().push_back("Despawn observer"); });
  using Lines = std::vector<std::string>;
  journal().clear();

  // On the way in the hook runs before the observer of the same event; the removal steps below
  // show the reverse, observer first and then hook.
  const Entity e = world.spawn(Hooked<1>{}).id();
  EXPECT_EQ(journal(), (Lines{"add 1=1", "Add observer", "insert 1=1", "Insert observer"}));
  journal().clear();
  // The component is already there, so this raises Replace and Insert but no Add.
  world.entity_mut(e).insert(Hooked<1>{});
  EXPECT_EQ(journal(), (Lines{"Replace observer", "replace 1=1", "insert 1=1", "Insert observer"}));
  journal().clear();
  world.entity_mut(e).remove<Hooked<1>>();
  EXPECT_EQ(journal(), (Lines{"Replace observer", "replace 1=1", "Remove observer", "remove 1=1"}));
  // Puts the component back so that the despawn has something to tear down; the clear that follows
  // drops the lines of this insert.
  world.entity_mut(e).insert(Hooked<1>{});
  journal().clear();
  world.despawn(e);
  EXPECT_EQ(journal(), (Lines{"Despawn observer", "despawn 1=1", "Replace observer", "replace 1=1",
                              "Remove observer", "remove 1=1"}));
}

TEST(EcsObserver, ArchetypeFlagsFollowRegistration) {
  World world;
  const Entity with_c = world.spawn(bundle(C{}, Other{})).id();
  const Entity with_other = world.spawn(Other{}).id();
  // Looks the placement up afresh on each call and returns by value, so a result shows the flags
  // at that moment and does not follow later changes.
  const auto flags_of = [&](Entity e) { return world.archetypes()[world.entities().get_placement(e)->archetype_id]; };
  EXPECT_FALSE(flags_of(with_c).has_remove_observer());

  // Two observers of the same event and component, so the flag may only fall when the second of
  // them is gone.
  const Entity first = world.add_observer([](On<Remove, C>) {}).id();
  const Entity second = world.add_observer([](On<Remove, C>) {}).id();
  const Entity on_other = world.add_observer([](On<Remove, Other>) {}).id();
  EXPECT_TRUE(flags_of(with_c).has_remove_observer()) << "existing archetypes get the flag at once";
  EXPECT_TRUE(flags_of(with_other).has_remove_observer());
  // C alone is a different component set from {C, Other}, so this needs an archetype that did not
  // exist when the observers were registered.
  const Entity later = world.spawn(C{}).id();
  EXPECT_TRUE(flags_of(later).has_remove_observer()) << "new archetypes get it when created";

  world.despawn(first);
  EXPECT_TRUE(flags_of(later).has_remove_observer()) << "one Remove observer of C is left";
  world.despawn(second);
  EXPECT_FALSE(flags_of(later).has_remove_observer());
  // The archetype of with_c holds C and Other, so its flag depends on observers of either
  // component and outlasts both observers of C.
  EXPECT_TRUE(flags_of(with_c).has_remove_observer()) << "Other is still observed on that archetype";
  world.despawn(on_other);
  EXPECT_FALSE(flags_of(with_c).has_remove_observer());
  EXPECT_FALSE(flags_of(with_other).has_remove_observer());
}

TEST(EcsObserver, AnObserverOfEntitiesGoesWithTheLastOfThem) {
  World world;
  const Entity a = world.spawn_empty().id();
  const Entity b = world.spawn_empty().id();
  // Watches two entities through one observer, which therefore has to survive the first despawn
  // and go with the second.
  const Entity observer = world.spawn(Observer::new_observer(into_system([](On<Poke>) {})).with_entity(a).with_entity(b)).id();
  ASSERT_NE(world.get<ObservedBy>(a), nullptr);
  EXPECT_EQ(world.get<ObservedBy>(a)->observers, std::vector<Entity>{observer});
  // Cloning an entity skips ObservedBy; a copied list would name observers that do not watch the
  // clone.
  EXPECT_TRUE(world.components().get_info(*world.component_id<ObservedBy>())->descriptor().clone_behavior.is_ignored());
  EXPECT_TRUE(world.get_entity(observer));

  world.despawn(a);
  EXPECT_TRUE(world.get_entity(observer)) << "one watched entity is left";
  world.despawn(b);
  EXPECT_FALSE(world.get_entity(observer));

  const Entity global = world.add_observer([](On<Ping>) {}).id();
  // Despawns an entity that nothing watches, to show that an empty watch list is not taken for
  // "the last one went".
  world.despawn(world.spawn_empty().id());
  EXPECT_TRUE(world.get_entity(global)) << "an observer of no entities never goes on its own";
}

TEST(EcsObserver, ExplicitEventsReachGlobalAndEntityObservers) {
  World world;
  const Entity target = world.spawn_empty().id();
  std::vector<std::string> seen;
  world.add_observer([&](On<Ping> ping, Commands commands) {
    seen.push_back("ping " + std::to_string(ping->n));
    // The spawn is queued, not done on the spot. The sum below is 3 only if the queue is applied
    // before trigger returns.
    commands.spawn(C{ping->n});
  });
  world.entity_mut(target).observe([&](On<Poke> poke) { seen.push_back(poke.entity() == poke->target ? "poked" : "?"); });
  world.add_observer([&](On<Poke> poke) { seen.push_back("any poke"); (void)poke; });

  world.trigger(Ping{3});
  world.trigger(Poke{target});
  // A fresh entity without observers: only the global Poke observer runs, which gives the last
  // "any poke".
  world.trigger(Poke{world.spawn_empty().id()});
  // For the poke at `target` the global observer comes first, although the entity's own was
  // registered earlier.
  EXPECT_EQ(seen, (std::vector<std::string>{"ping 3", "any poke", "poked", "any poke"}));
  int spawned = 0;
  QueryState<const C&>(world).query(world).for_each([&](const C& c) { spawned += c.value; });
  EXPECT_EQ(spawned, 3) << "the observer's commands were applied when the trigger returned";

  // Having an event key is not enough to get a table entry; without an observer the lookup gives
  // null.
  const EventKey unobserved = world.register_event_key<Other>();
  EXPECT_EQ(world.observers().try_get_observers(unobserved), nullptr);
  EXPECT_NE(world.observers().try_get_observers(EventKey{ComponentId{3}}), nullptr);
}

TEST(EcsObserver, FailedValidationGoesToTheErrorHandler) {
  World world;
  world.insert_resource(DefaultErrorHandler{&error::handler::warn});
  struct Missing {};
  int runs = 0;
  // Missing is never inserted, so this parameter fails validation with an error that reaches the
  // handler, and the body does not run.
  world.add_observer([&](On<Ping>, Res<Missing>) { ++runs; });
  // No entity holds C, so Single finds no match and the observer is skipped without a log record.
  world.add_observer([&](On<Ping>, Single<const C&>) { ++runs; });
  platform::log::CaptureLogs logs;
  world.trigger(Ping{});
  EXPECT_EQ(runs, 0);
  ASSERT_EQ(logs.records().size(), 1u) << "the skipped Single is silent";
  EXPECT_NE(logs.records()[0].message.find("Resource does not exist"), std::string::npos);
  EXPECT_TRUE(logs.records()[0].message.starts_with("Encountered an error in observer"));
}

TEST(EcsObserver, ObserverEntitiesAreInternal) {
  World world;
  const Entity observer = world.add_observer([](On<Ping>) {}).id();
  EXPECT_NE(world.get<Internal>(observer), nullptr);
  int visible = 0;
  // A plain query passes over entities marked Internal, so the count stays 0 although the observer
  // entity exists.
  QueryState<Entity>(world).query(world).for_each([&](Entity) { ++visible; });
  EXPECT_EQ(visible, 0);
}

TEST(EcsObserver, UnregisteringLeavesNoEntriesBehind) {
  World world;
  const Entity watched = world.spawn(C{}).id();
  const EventKey ping = world.register_event_key<Ping>();
  const EventKey poke = world.register_event_key<Poke>();
  // This is the entry the On<Add, C> observer below lands in. The reference is held across
  // registrations and despawns, so the test also relies on the entry staying at the same address.
  const CachedObservers& adds = *world.observers().try_get_observers(EventKey{ComponentId{0}});
  const auto archetype_of = [&](Entity e) -> const Archetype& {
    return world.archetypes()[world.entities().get_placement(e)->archetype_id];
  };

  const Entity global = world.add_observer([](On<Ping>) {}).id();
  const Entity on_entity =
      world.spawn(Observer::new_observer(into_system([](On<Poke>) {})).with_entity(watched)).id();
  const Entity component_on_entity =
      world.spawn(Observer::new_observer(into_system([](On<Add, C>) {})).with_entity(watched)).id();
  EXPECT_EQ(world.observers().try_get_observers(ping)->global_observers.size(), 1u);
  EXPECT_EQ(world.observers().try_get_observers(poke)->entity_observers.size(), 1u);
  EXPECT_EQ(adds.component_observers.size(), 1u);
  EXPECT_TRUE(archetype_of(watched).has_add_observer());

  world.register_observer(global);
  EXPECT_EQ(world.observers().try_get_observers(ping)->global_observers.size(), 1u)
      << "registering again replaces the entry";

  for (Entity observer : {global, on_entity, component_on_entity}) world.despawn(observer);
  EXPECT_TRUE(world.observers().try_get_observers(ping)->global_observers.empty());
  EXPECT_TRUE(world.observers().try_get_observers(poke)->entity_observers.empty());
  // The entry for C has to disappear with its last observer, not stay behind as an empty one.
  EXPECT_TRUE(adds.component_observers.empty());
  EXPECT_FALSE(archetype_of(watched).has_add_observer());
}

TEST(EcsObserver, TheObserversOwnHandlerComesFirst) {
  World world;
  // The world's handler would throw here, so a trigger that returns normally with one record
  // proves that the observer's own handler was used.
  world.insert_resource(DefaultErrorHandler{&error::handler::panic});
  struct Missing {};
  world.spawn(Observer::new_observer(into_system([](On<Ping>, Res<Missing>) {}))
                  .with_error_handler(&error::handler::warn));
  platform::log::CaptureLogs logs;
  EXPECT_NO_THROW(world.trigger(Ping{}));
  EXPECT_EQ(logs.records().size(), 1u);
}

TEST(EcsObserver, ObservingKeepsTheHandleUsable) {
  World world;
  const Entity a = world.spawn(C{}).id();
  EntityWorldMut handle = world.entity_mut(a);
  // observe() puts ObservedBy on the entity, which changes its archetype, so the handle must
  // follow the move before the chained insert uses it.
  handle.observe([](On<Poke>) {}).insert(D{});
  EXPECT_NE(world.get<D>(a), nullptr);
  EXPECT_NE(world.get<ObservedBy>(a), nullptr);
  world.despawn(a);
  EXPECT_FALSE(world.get_entity(a));
}

// Observers of one system type, each counting into its own place.
Observer counting_pings(int& count) {
  // The closure type is the same on each call, so two such observers differ only in their captured
  // counter. That counter is held by reference and must outlive the observer.
  return Observer::new_observer(into_system([&count](On<Ping>) { ++count; }));
}

// An Observer put into an entity that holds one replaces it: the next
// trigger runs the new one's system (initialised, of the same type or
// another), never the old one's, and the entity leaves the old one's
// tables and watched entities.
TEST(EcsObserver, AnObserverInsertedOverAnotherReplacesIt) {
  // One way of inserting an Observer over another. The lambdas capture nothing, so they convert to
  // the plain function pointer.
  struct Shape {
    const char* name;
    void (*insert)(World&, Entity, Observer&&);
  };
  const std::vector<Shape> shapes = {
      {"by the handle", [](World& w, Entity e, Observer&& o) { w.entity_mut(e).insert(std::move(o)); }},
      {"with a component", [](World& w, Entity e, Observer&& o) { w.entity_mut(e).insert(bundle(std::move(o), D{})); }},
      {"by a command",
       [](World& w, Entity e, Observer&& o) {
         Commands::for_world(w).entity(e).insert(std::move(o));
         // Commands are only queued; without the flush the old observer would still be in place at
         // the next trigger.
         w.flush();
       }},
      {"in an insert batch",
       [](World& w, Entity e, Observer&& o) {
         std::vector<std::pair<Entity, Observer>> batch;
         batch.emplace_back(e, std::move(o));
         Commands::for_world(w).insert_batch(std::move(batch));
         w.flush();
       }},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    World world;
    int first = 0;
    int second = 0;
    const Entity observer = world.spawn(counting_pings(first)).id();
    shape.insert(world, observer, counting_pings(second));
    world.trigger(Ping{});
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(world.observers().try_get_observers(world.register_event_key<Ping>())->global_observers.size(), 1u);

    // Over it, one of another event that watches an entity.
    const Entity watched = world.spawn_empty().id();
    int pokes = 0;
    shape.insert(world, observer,
                 Observer::new_observer(into_system([&pokes](On<Poke>) { ++pokes; })).with_entity(watched));
    world.trigger(Ping{});
    world.trigger(Poke{watched});
    EXPECT_EQ(second, 1) << "the replaced observer left the table of its event";
    EXPECT_EQ(pokes, 1);

    // Over that, one watching another entity: the first entity is left.
    const Entity other = world.spawn_empty().id();
    // Adds 10 instead of 1, so the total tells which system ran: 1 from before, nothing for
    // `watched`, 10 for `other`, making 11.
    shape.insert(world, observer,
                 Observer::new_observer(into_system([&pokes](On<Poke>) { pokes += 10; })).with_entity(other));
    world.trigger(Poke{watched});
    world.trigger(Poke{other});
    EXPECT_EQ(pokes, 11);
    // The component stays on the entity with an empty list; it is not removed when the last
    // observer leaves.
    EXPECT_TRUE(world.get<ObservedBy>(watched)->observers.empty());
    world.despawn(watched);
    EXPECT_TRUE(world.get_entity(observer)) << "the entity it no longer watches does not count";
    world.despawn(other);
    EXPECT_FALSE(world.get_entity(observer)) << "the last entity it watches went";
  }
}

// Kept under insert_if_new, the Observer an entity holds goes on alone.
TEST(EcsObserver, AnObserverInsertedIfNewKeepsTheOneHeld) {
  World world;
  int first = 0;
  int second = 0;
  const Entity observer = world.spawn(counting_pings(first)).id();
  // The choice is made per component: the bundle's Observer is dropped because one is held, while
  // D is new and goes in.
  world.entity_mut(observer).insert_if_new(bundle(counting_pings(second), D{}));
  world.trigger(Ping{});
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 0);
  EXPECT_NE(world.get<D>(observer), nullptr);
}

TEST(EcsObserver, ExplicitLifecycleEventsCarryNoComponents) {
  World world;
  const Entity e = world.spawn_empty().id();
  // Starts at a value the observer would not write, so 0 afterwards shows that it ran and saw an
  // empty list.
  std::size_t components = 99;
  world.add_observer([&](On<Add> added) { components = added.components().size(); });
  world.trigger(Add{e});
  EXPECT_EQ(components, 0u);
}

}  // namespace observer_test
}  // namespace kelvra_ecs
