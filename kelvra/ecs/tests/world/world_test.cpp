/*
 * Exercises World end to end: spawning, inserting, removing and despawning entities, the hooks and
 * observers these run, typed lookups, required components and the errors for entities that are
 * gone. Most tests use a fixture with a new World; hooks write lines into a shared journal, which
 * a test clears between steps so that it can compare the exact order of one operation.
 * Tracked::live counts owning values, so a leak or a double destruction shows up as a wrong
 * number. Further tests make hooks and constructors panic, or force rows to move, and then check
 * that entity records, archetypes and storage still agree.
 */
#include "kelvra_ecs/world/world.hpp"

#include "kelvra_ecs/entity/entity_disabling.hpp"
#include "kelvra_ecs/observer/observer_component.hpp"
#include "support.hpp"
#include "world_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <platform/base/panic.hpp>
#include <platform/log/log.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace kelvra_ecs {
namespace world_test {

using platform::base::Panic;
using testing::Hooked;
using testing::journal;
using testing::Tracked;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

using A = Hooked<1>;
using B = Hooked<2>;
using S = Hooked<3, StorageType::SparseSet>;

// Declares no hooks and no storage type, so it adds nothing to the journal and lives in a table.
struct Plain {
  int value = 0;
};
// An owning value kept in a sparse set, so that destruction and moves are covered for that storage
// as well as for tables.
struct Sparse {
  static constexpr StorageType STORAGE_TYPE = StorageType::SparseSet;
  Tracked tracked = Tracked();
};
struct Owned {
  Tracked tracked = Tracked();
};

// The common tail of the messages about a missing entity; the tests put the entity id and the
// leading words in front of it.
constexpr std::string_view MISSING = "does not exist (enable `track_location` feature for more details)";

class EcsWorld : public ::testing::Test {
 protected:
  // The journal outlives a test, so lines left by an earlier one would break the exact
  // comparisons.
  void SetUp() override { journal().clear(); }
  World world;
};

TEST(EcsWorldBootstrap, NewWorldHasItsIdTicksLifecycleKeysAndDefaultQueryFilters) {
  World first;
  World second;
  // World ids are handed out one after another across worlds, so just the difference can be
  // checked, not a fixed number.
  EXPECT_EQ(second.id().value, first.id().value + 1);
  EXPECT_EQ(fmt::format("{}", WorldId{0}), "WorldId(0)");

  EXPECT_EQ(second.change_tick(), Tick{1});
  EXPECT_EQ(second.last_change_tick(), Tick{0});
  EXPECT_EQ(second.trigger_counter(), 0u);
  // Component ids start again from 0 in each world: the second world has the same ids as if it
  // were the first. Bootstrap takes 0 to 7, which is the count of 8 checked below, so changing the
  // order of registration there breaks these lines.
  EXPECT_EQ(second.component_id<EventMarker<Add>>(), ComponentId{0});
  EXPECT_EQ(second.component_id<EventMarker<Insert>>(), ComponentId{1});
  EXPECT_EQ(second.component_id<EventMarker<Replace>>(), ComponentId{2});
  EXPECT_EQ(second.component_id<EventMarker<Remove>>(), ComponentId{3});
  EXPECT_EQ(second.component_id<EventMarker<Despawn>>(), ComponentId{4});
  EXPECT_EQ(second.resource_id<DefaultQueryFilters>(), ComponentId{5});
  EXPECT_EQ(second.component_id<Disabled>(), ComponentId{6});
  EXPECT_EQ(second.component_id<Internal>(), ComponentId{7});
  EXPECT_EQ(second.components().len(), 8u);

  const DefaultQueryFilters* filters = second.get_resource<DefaultQueryFilters>();
  ASSERT_NE(filters, nullptr);
  // The two disabling components are the ones registered as 6 and 7, in that order.
  EXPECT_THAT(filters->disabling_ids(), ElementsAre(ComponentId{6}, ComponentId{7}));
  EXPECT_EQ(second.get_resource_change_ticks<DefaultQueryFilters>(), (ComponentTicks{Tick{1}, Tick{1}}));
  // Registering the event again gives back the fixed key instead of a new one.
  EXPECT_EQ(second.register_event_key<Add>(), ADD);
}

TEST_F(EcsWorld, SpawnEmptyPlacesTheEntityInTheEmptyArchetypeAndTable) {
  EntityWorldMut spawned = world.spawn_empty();
  const EntityPlacement placement = spawned.location();
  EXPECT_EQ(placement.archetype_id, ArchetypeId::empty());
  EXPECT_EQ(placement.table_id, TableId::empty());
  // Nothing else lives in the new world, so the entity is at slot 0 of the empty archetype.
  EXPECT_EQ(world.archetypes()[ArchetypeId::empty()].entities()[0].entity, spawned.id());
  EXPECT_EQ(world.entities().meta(spawned.id().index())->spawned_or_despawned, Tick{1});
  EXPECT_TRUE(world.command_queue().is_empty());
}

TEST_F(EcsWorld, SpawnRunsAddHooksThenInsertHooksWithTheValuesInPlace) {
  EntityWorldMut spawned = world.spawn(bundle(A{10}, B{20}));
  // The two phases do not interleave: both add hooks finish before the first insert hook. The
  // numbers after the equals signs are read by the hooks, so the values are already stored by
  // then.
  EXPECT_THAT(journal(), ElementsAre("add 1=10", "add 2=20", "insert 1=10", "insert 2=20"));
  EXPECT_EQ(spawned.get<A>()->value, 10);
  EXPECT_EQ(spawned.get_change_ticks<B>(), (ComponentTicks{Tick{1}, Tick{1}}));
}

TEST_F(EcsWorld, LifecycleDispatchRunsHooksBeforeObserversOnArrivalAndAfterThemOnDeparture) {
  const ComponentId a = world.register_component<A>();
  testing::observe_lifecycle(world, a);
  const std::string ids = std::to_string(a.value);

  const Entity entity = world.spawn(A{1}).id();
  EXPECT_THAT(journal(), ElementsAre("add 1=1", "Add observer [" + ids + "]", "insert 1=1",
                                     "Insert observer [" + ids + "]"));
  journal().clear();
  // A is present already, so this replaces it. The replace hook still reads the old value 1, and
  // the insert hook reads the new value 2.
  world.entity_mut(entity).insert(A{2});
  EXPECT_THAT(journal(), ElementsAre("Replace observer [" + ids + "]", "replace 1=1", "insert 1=2",
                                     "Insert observer [" + ids + "]"));
  journal().clear();
  world.entity_mut(entity).remove<A>();
  EXPECT_THAT(journal(), ElementsAre("Replace observer [" + ids + "]", "replace 1=2",
                                     "Remove observer [" + ids + "]", "remove 1=2"));
  journal().clear();
  // Puts A back so that the despawn has a component to report; the journal of this step is dropped
  // because the spawn above has covered that order.
  world.entity_mut(entity).insert(A{3});
  journal().clear();
  world.despawn(entity);
  EXPECT_THAT(journal(), ElementsAre("Despawn observer [" + ids + "]", "despawn 1=3",
                                     "Replace observer [" + ids + "]", "replace 1=3",
                                     "Remove observer [" + ids + "]", "remove 1=3"));
  // Every dispatch whose archetype flag is set counts, also the Add dispatch
  // of the replacing insert, whose added list is empty.
  EXPECT_EQ(world.trigger_counter(), 12u);
}

TEST_F(EcsWorld, ReplacingInsertRunsReplaceThenInsertButNoAdd) {
  EntityWorldMut entity = world.spawn(bundle(A{1}, B{2}));
  const EntityPlacement before = entity.location();
  journal().clear();
  // The bundle is given in the opposite order from the spawn, and the hooks follow the order of
  // this bundle. Both replace hooks run before either new value is announced.
  entity.insert(bundle(B{22}, A{11}));
  EXPECT_THAT(journal(), ElementsAre("replace 2=2", "replace 1=1", "insert 2=22", "insert 1=11"));
  // No component type is new to the entity, so it keeps its archetype and row.
  EXPECT_EQ(entity.location(), before);
  EXPECT_EQ(entity.get_change_ticks<A>(), (ComponentTicks{Tick{1}, Tick{1}}));
}

TEST_F(EcsWorld, KeepingInsertKeepsOldValuesAndReportsOnlyNewComponents) {
  EntityWorldMut entity = world.spawn(A{1});
  journal().clear();
  // A is present, so 100 is discarded without any hook; B is new and is reported as in a spawn.
  entity.insert_if_new(bundle(A{100}, B{2}));
  EXPECT_THAT(journal(), ElementsAre("add 2=2", "insert 2=2"));
  EXPECT_EQ(entity.get<A>()->value, 1);

  journal().clear();
  const int live = Tracked::live;
  entity.insert(Owned{Tracked("kept")});
  entity.insert_if_new(Owned{Tracked("dropped")});
  EXPECT_THAT(journal(), IsEmpty());
  EXPECT_EQ(*entity.get<Owned>()->tracked.text, "kept");
  // The rejected value must be destroyed and not just skipped, so one Tracked is left, the kept
  // one.
  EXPECT_EQ(Tracked::live, live + 1);
}

TEST_F(EcsWorld, RemoveRunsReplaceThenRemoveHooksAndRecordsTheRemoval) {
  EntityWorldMut entity = world.spawn(bundle(A{1}, B{2}, S{3}));
  journal().clear();
  // The hooks follow the order of this tuple, S before A. Plain is not on the entity and is passed
  // over without an error.
  entity.remove<std::tuple<S, A, Plain>>();
  EXPECT_THAT(journal(), ElementsAre("replace 3=3", "replace 1=1", "remove 3=3", "remove 1=1"));
  EXPECT_FALSE(entity.contains<A>());
  EXPECT_FALSE(entity.contains<S>());
  EXPECT_EQ(entity.get<B>()->value, 2);
  const ComponentId a = *world.component_id<A>();
  const ComponentId b = *world.component_id<B>();
  ASSERT_NE(world.removed_components().get(a), nullptr);
  EXPECT_EQ(world.removed_components().get(a)->current()[0].entity, entity.id());
  EXPECT_EQ(world.removed_components().get(b), nullptr);
  // Naming Plain in the removal registered it, so it has an id to dereference, yet no removal is
  // recorded for it because the entity never had it.
  EXPECT_EQ(world.removed_components().get(*world.component_id<Plain>()), nullptr);

  journal().clear();
  entity.remove<std::tuple<A, Plain>>();
  EXPECT_THAT(journal(), IsEmpty());
  // Removing A a second time finds nothing, so the record from the first removal remains the
  // single one.
  EXPECT_EQ(world.removed_components().get(a)->len(), 1u);
}

TEST_F(EcsWorld, DespawnRunsDespawnReplaceRemoveHooksAndRecordsEveryComponent) {
  const Entity entity = world.spawn(bundle(A{1}, S{3})).id();
  journal().clear();
  EXPECT_TRUE(world.despawn(entity));
  // Each phase covers both components before the next begins, and the values can still be read in
  // the last phase, so storage is released after the remove hooks.
  EXPECT_THAT(journal(), ElementsAre("despawn 1=1", "despawn 3=3", "replace 1=1", "replace 3=3", "remove 1=1",
                                     "remove 3=3"));
  EXPECT_FALSE(world.get_entity(entity).has_value());
  EXPECT_EQ(world.removed_components().get(*world.component_id<A>())->len(), 1u);
  EXPECT_EQ(world.removed_components().get(*world.component_id<S>())->len(), 1u);
  EXPECT_EQ(world.storages().sparse_sets.get(*world.component_id<S>())->len(), 0u);
  // The row moves on to its next generation, which is what makes the old id stale once the row is
  // used again.
  EXPECT_EQ(world.entities().meta(entity.index())->generation, EntityGeneration{1});
}

// A byte-copied value goes straight into its table column; a sparse-set
// one, an owning one and a tag take the untyped write. Each must arrive with
// its value and both ticks at the spawn's change tick, on the first spawn of
// the bundle and on later ones that follow its cached edge.
struct SparsePlain {
  static constexpr StorageType STORAGE_TYPE = StorageType::SparseSet;
  int value = 0;
};
struct Tag {};

TEST_F(EcsWorld, SpawnWritesEveryKindOfValueWithTheSpawnTicks) {
  for (int round = 0; round < 3; ++round) {
    // The tick goes up at the end of each round, so the rounds spawn at ticks 1, 2 and 3. In the
    // last one the values are 2, 12 and \"o2\" with both ticks at 3; a tick remembered from the
    // first spawn would fail there.
    const Tick tick = world.change_tick();
    auto values =
        bundle(Plain{round}, SparsePlain{10 + round}, Owned{Tracked(fmt::format("o{}", round))}, Tag{});
    const Entity entity = world.spawn(std::move(values)).id();
    const ComponentTicks ticks{tick, tick};
    EntityRef spawned = world.entity(entity);
    EXPECT_EQ(spawned.get<Plain>()->value, round);
    EXPECT_EQ(spawned.get<SparsePlain>()->value, 10 + round);
    EXPECT_EQ(*spawned.get<Owned>()->tracked.text, fmt::format("o{}", round));
    EXPECT_TRUE(spawned.contains<Tag>());
    EXPECT_EQ(spawned.get_change_ticks<Plain>(), ticks);
    EXPECT_EQ(spawned.get_change_ticks<SparsePlain>(), ticks);
    EXPECT_EQ(spawned.get_change_ticks<Owned>(), ticks);
    EXPECT_EQ(spawned.get_change_ticks<Tag>(), ticks);
    world.increment_change_tick();
  }
}

TEST_F(EcsWorld, AnObserverAddedAfterABundleWasSpawnedSeesItsLaterSpawns) {
  world.spawn(bundle(Plain{1}, Tag{}));
  int adds = 0;
  int inserts = 0;
  // The first spawn came before the observers, so its archetype existed without them. Adding an
  // observer must update what that archetype dispatches, or the two later spawns would go
  // uncounted.
  world.add_observer([&](On<Add, Plain>) { ++adds; });
  world.add_observer([&](On<Insert, Tag>) { ++inserts; });
  world.spawn(bundle(Plain{2}, Tag{}));
  world.spawn(bundle(Plain{3}, Tag{}));
  EXPECT_EQ(adds, 2);
  EXPECT_EQ(inserts, 2);
}

// Requires B (value-initialised) and Plain (built by a constructor).
struct NeedsOthers {
  static void register_required_components(RequiredComponentsRegistrar& r) {
    r.require<B>();
    r.require<Plain>([] { return Plain{42}; });
  }
};

TEST_F(EcsWorld, SpawnAddsRequiredComponentsAndRunsTheirHooks) {
  EntityWorldMut entity = world.spawn(NeedsOthers{});
  // A value-initialised B holds 2, while Plain gets 42 from its constructor, so the two ways of
  // building a requirement can be told apart.
  EXPECT_EQ(entity.get<B>()->value, 2);
  EXPECT_EQ(entity.get<Plain>()->value, 42);
  EXPECT_EQ(entity.get_change_ticks<Plain>(), (ComponentTicks{Tick{1}, Tick{1}}));
  EXPECT_THAT(journal(), ElementsAre("add 2=2", "insert 2=2"));

  // A required component that the bundle names itself is not built: B keeps the given 7 while
  // Plain is still supplied.
  EntityWorldMut explicit_b = world.spawn(bundle(NeedsOthers{}, B{7}));
  EXPECT_EQ(explicit_b.get<B>()->value, 7);
  EXPECT_EQ(explicit_b.get<Plain>()->value, 42);
}

// Requires an owning component whose constructor panics while armed.
struct FailingRequirement {
  // Shared by all uses of the type, so the test must clear it again before it needs the
  // constructor to succeed.
  static inline bool armed = false;
  Tracked value = Tracked();
  static FailingRequirement make() {
    if (armed) platform::base::panic("constructor failed");
    return FailingRequirement{};
  }
};
// Carries an owning value of its own, so a bundle dropped halfway shows in the live count as well.
struct NeedsFailing {
  Tracked value = Tracked();
  static void register_required_components(RequiredComponentsRegistrar& r) {
    r.require<FailingRequirement>(&FailingRequirement::make);
  }
};

TEST_F(EcsWorld, APanickingRequiredConstructorLeavesNoHalfWrittenEntity) {
  {
    // The world lives in an inner block, so it is destroyed before the final count of Tracked
    // values is taken.
    World local;
    // Spawned while the constructor still works, so the archetype for this bundle exists before
    // the failures and its length can be checked after them.
    const Entity kept = local.spawn(NeedsFailing{}).id();
    const Entity target = local.spawn(Plain{1}).id();
    FailingRequirement::armed = true;
    EXPECT_THROW(local.spawn(NeedsFailing{}), Panic);
    // The same failure on an entity that already exists: the insert has to give up before the
    // entity leaves its old archetype.
    EXPECT_THROW(local.entity_mut(target).insert(NeedsFailing{}), Panic);
    FailingRequirement::armed = false;
    // The entity that failed to take the bundle stays where it was.
    EXPECT_FALSE(local.entity(target).contains<NeedsFailing>());
    EXPECT_EQ(local.get<Plain>(target)->value, 1);
    // Just `kept` is in the archetype; neither failed attempt left a row behind.
    EXPECT_EQ(local.archetypes()[local.entities().get(kept)->archetype_id].len(), 1u);
    EXPECT_TRUE(local.despawn(kept));
    local.entity_mut(target).insert(NeedsFailing{});
    EXPECT_TRUE(local.entity(target).contains<FailingRequirement>());
  }
  // An absolute count: with the local world gone, no value may survive, including those in the
  // bundles that failed.
  EXPECT_EQ(Tracked::live, 0);
}

// Queues its own entity's despawn from a hook.
struct DespawnsItself {
  static void on_add(DeferredWorld world, HookContext context) {
    journal().push_back("add DespawnsItself");
    // Queued rather than done at once, because the operation that called the hook is still under
    // way. The entity id is captured by value since the context is gone when the command runs.
    world.queue_command([entity = context.entity](World& w) { w.despawn(entity); });
  }
};

TEST_F(EcsWorld, AnEntityDespawnedByAHookCommandIsGoneAfterTheOperation) {
  EntityWorldMut spawned = world.spawn(bundle(DespawnsItself{}, A{1}));
  // The despawn runs after the dispatch that queued it.
  EXPECT_THAT(journal(), ElementsAre("add DespawnsItself", "add 1=1", "insert 1=1", "despawn 1=1", "replace 1=1",
                                     "remove 1=1"));
  // The command was applied before spawn returned, so the handle it gives back already points to
  // an entity that is gone. The handle can still report its id, but using the entity panics.
  EXPECT_TRUE(spawned.is_despawned());
  EXPECT_FALSE(world.get_entity(spawned.id()).has_value());
  const std::string expected = fmt::format("Entity {} {}", spawned.id(), MISSING);
  EXPECT_THAT([&] { (void)spawned.as_readonly(); }, ThrowsMessage<Panic>(StrEq(expected)));

  EntityWorldMut inserted = world.spawn(Plain{});
  inserted.insert(DespawnsItself{});
  EXPECT_TRUE(inserted.is_despawned());
  EXPECT_THAT([&] { inserted.insert(Plain{}); },
              ThrowsMessage<Panic>(StrEq(fmt::format("Entity {} {}", inserted.id(), MISSING))));
  // Both entities removed themselves, the one that was spawned with the component and the one that
  // had it inserted.
  EXPECT_EQ(world.entities().len(), 0u);
}

// Panics from its insert hook.
struct Explosive {
  static void on_insert(DeferredWorld, HookContext) { platform::base::panic("boom"); }
};

TEST_F(EcsWorld, APanickingHookLeavesTheEntityPlacedAndTheHandleCurrent) {
  EntityWorldMut entity = world.spawn(Plain{1});
  const Entity filler = world.spawn(Plain{7}).id();  // the last row: the move below puts it in row 0
  // The two entities are in rows 0 and 1 of one table. The insert moves the first out, which puts
  // the filler in row 0, and the hook panics after that. The move is not undone, so the checks
  // below ask whether all records match the new places.
  EXPECT_THROW(entity.insert(Explosive{}), Panic);
  EXPECT_EQ(entity.location(), *world.entities().get(entity.id()));
  const EntityPlacement moved = *world.entities().get(filler);
  EXPECT_EQ(moved.table_row.index(), 0u);
  EXPECT_EQ(world.archetypes()[moved.archetype_id].entities()[moved.archetype_slot.index()].entity, filler);
  EXPECT_EQ(world.get<Plain>(filler)->value, 7);
  EXPECT_TRUE(entity.contains<Explosive>());
  EXPECT_EQ(entity.get<Plain>()->value, 1);
  // The handle must have learned the new location in spite of the exception, or this removal would
  // act on the wrong row.
  entity.remove<Explosive>();
  EXPECT_FALSE(entity.contains<Explosive>());
}

struct CountArchetypeCreated {
  // Static because the runner is a plain function with no place for captures; the test clears it
  // before use.
  static inline std::vector<std::uint32_t> created;
  static void runner(DeferredWorld, Entity, TriggerContext, void* event, void*) {
    // The event arrives as an untyped pointer, so the cast is right just while the runner is
    // registered under the key of ArchetypeCreated.
    created.push_back(static_cast<ArchetypeCreated*>(event)->id.value);
  }
};

TEST_F(EcsWorld, CreatingAnArchetypeTriggersArchetypeCreatedOnceBeforeTheOperationReturns) {
  const EventKey key = world.register_event_key<ArchetypeCreated>();
  // The runner goes straight into the list of global observers under a made-up entity index, so no
  // observer entity has to be spawned and add archetypes of its own to the result.
  world.observers().get_observers_mut(key).global_observers.emplace(Entity::from_index(7),
                                                                    &CountArchetypeCreated::runner);
  CountArchetypeCreated::created.clear();
  EntityWorldMut first = world.spawn(Plain{});
  EXPECT_THAT(CountArchetypeCreated::created, ElementsAre(first.location().archetype_id.value));
  world.spawn(Plain{});
  first.insert(A{});
  first.remove<A>();
  // The first Plain spawn creates one archetype and the insert of A creates a second. The other
  // spawn and the removal of A both land in the archetype of Plain alone, which exists by then.
  EXPECT_EQ(CountArchetypeCreated::created.size(), 2u);
}

TEST_F(EcsWorld, OwningValuesAreDestroyedExactlyOnceThroughMovesSwapsAndDespawns) {
  const int live = Tracked::live;
  {
    std::vector<Entity> entities;
    for (int i = 0; i < 4; ++i)
      entities.push_back(world.spawn(bundle(Owned{Tracked(fmt::format("t{}", i))}, Sparse{})).id());
    // Four entities with two owning values each: 4 * 2 = 8.
    EXPECT_EQ(Tracked::live, live + 8);

    // Moving the first row out swaps the last row into it.
    world.entity_mut(entities[0]).insert(Plain{1});
    // Entity 0 left row 0, so entity 3 fills it. Its record must follow, and its text shows that
    // the right bytes moved.
    EXPECT_EQ(world.entities().get(entities[3])->table_row.index(), 0u);
    EXPECT_EQ(*world.get<Owned>(entities[3])->tracked.text, "t3");
    EXPECT_EQ(*world.get<Owned>(entities[0])->tracked.text, "t0");
    EXPECT_EQ(Tracked::live, live + 8);

    // Destroys one value, leaving 7. The take below moves a value out without destroying it, so
    // the count stays 7 until the optional is reset and then drops to 6.
    world.entity_mut(entities[1]).remove<Owned>();
    EXPECT_EQ(Tracked::live, live + 7);
    std::optional<Sparse> taken = world.entity_mut(entities[2]).take<Sparse>();
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(Tracked::live, live + 7);
    taken.reset();
    EXPECT_EQ(Tracked::live, live + 6);

    // Entity 3 still has both values, so the count goes from 6 to 4: two on entity 0, one on
    // entity 1 and one on entity 2.
    world.despawn(entities[3]);
    EXPECT_EQ(Tracked::live, live + 4);
    EXPECT_EQ(*world.get<Owned>(entities[2])->tracked.text, "t2");
    world.entity_mut(entities[0]).insert(Owned{Tracked("replaced")});
    // The replacement destroys \"t0\" as it stores the new value, so the total does not change.
    EXPECT_EQ(Tracked::live, live + 4);
    EXPECT_EQ(*world.get<Owned>(entities[0])->tracked.text, "replaced");
  }
  world.spawn(Owned{});
}

TEST_F(EcsWorld, DespawningMovesTheLastRowIntoTheHoleAndUpdatesItsPlacement) {
  const Entity first = world.spawn(Plain{1}).id();
  const Entity middle = world.spawn(Plain{2}).id();
  const Entity last = world.spawn(Plain{3}).id();
  const EntityPlacement hole = *world.entities().get(first);
  world.despawn(first);
  const EntityPlacement moved = *world.entities().get(last);
  // The three entities are in rows 0, 1 and 2. Removing the first moves the last from row 2 to row
  // 0, so both its table row and its archetype slot must equal those of the hole.
  EXPECT_EQ(moved.table_row, hole.table_row);
  EXPECT_EQ(moved.archetype_slot, hole.archetype_slot);
  const Archetype& archetype = world.archetypes()[moved.archetype_id];
  EXPECT_EQ(archetype.entities()[moved.archetype_slot.index()].entity, last);
  // The archetype keeps its own copy of the table row for each entity, and it must be updated
  // together with the entity's record.
  EXPECT_EQ(archetype.entities()[moved.archetype_slot.index()].table_row, moved.table_row);
  EXPECT_EQ(world.get<Plain>(last)->value, 3);

  // `middle` is in the last row now: despawning it moves nothing.
  world.despawn(middle);
  EXPECT_EQ(*world.entities().get(last), moved);
}

// An unregistered component type: no world below ever spawns one.
struct Unregistered {
  int value = 0;
};

TEST_F(EcsWorld, GetFindsNothingAtEveryStepOfTheLookupThatCanMiss) {
  // Three entities that stay alive, covering a hit in one storage, a hit in the other and a miss
  // in both.
  const Entity plain = world.spawn(Plain{1}).id();
  const Entity sparse = world.spawn(Sparse{}).id();
  const Entity empty = world.spawn_empty().id();
  // A sparse set is keyed by row only: the stale id's row holds a live
  // entity with the component again, and only the generation tells them apart.
  const Entity stale = world.spawn(bundle(Plain{2}, Sparse{})).id();
  world.despawn(stale);
  const Entity reused = world.spawn(bundle(Plain{3}, Sparse{})).id();
  // The stale case tests nothing unless the row was really used again, so stop here if it was not.
  ASSERT_EQ(reused.index(), stale.index());
  // Not placed until the next flush, which no lookup runs.
  const Entity reserved = world.entities().reserve_entity();
  const Entity beyond = Entity::from_index(1000);

  struct Case {
    const char* what;
    Entity entity;
    bool has_plain;
    bool has_sparse;
  };
  const Case cases[] = {
      {"table component only", plain, true, false},  {"sparse component only", sparse, false, true},
      {"no components", empty, false, false},        {"stale id of a live row", stale, false, false},
      {"the row's live entity", reused, true, true}, {"reserved, not placed", reserved, false, false},
      {"row never allocated", beyond, false, false},
  };
  // Both lookups run for each kind of entity and for a type no world has registered. A miss must
  // be a null pointer, never a panic.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(world.get<Plain>(c.entity) != nullptr, c.has_plain);
    EXPECT_EQ(world.get_mut<Plain>(c.entity) != nullptr, c.has_plain);
    EXPECT_EQ(world.get<Sparse>(c.entity) != nullptr, c.has_sparse);
    EXPECT_EQ(world.get_mut<Sparse>(c.entity) != nullptr, c.has_sparse);
    EXPECT_EQ(world.get<Unregistered>(c.entity), nullptr);
    EXPECT_EQ(world.get_mut<Unregistered>(c.entity), nullptr);
  }
  EXPECT_EQ(world.get<Plain>(reused)->value, 3);
  EXPECT_FALSE(world.component_id<Unregistered>().has_value()) << "a lookup registers nothing";
}

TEST_F(EcsWorld, GetMutMarksTheValueChangedAtTheChangeTickAndGetDoesNot) {
  const Entity e = world.spawn(bundle(Plain{}, Sparse{})).id();
  // Taken as a baseline at tick 1. The three increments below bring the change tick to 4, so a
  // write is expected to give {1, 4}.
  const ComponentTicks spawned = *world.entity(e).get_change_ticks<Plain>();
  ASSERT_EQ(*world.entity(e).get_change_ticks<Sparse>(), spawned);
  for (int i = 0; i < 3; ++i) world.increment_change_tick();

  (void)world.get<Plain>(e);
  (void)world.get<Sparse>(e);
  EXPECT_EQ(*world.entity(e).get_change_ticks<Plain>(), spawned);
  EXPECT_EQ(*world.entity(e).get_change_ticks<Sparse>(), spawned);

  // Asking for the mutable pointer is enough to mark the value changed; nothing is written through
  // it here.
  ASSERT_NE(world.get_mut<Plain>(e), nullptr);
  ASSERT_NE(world.get_mut<Sparse>(e), nullptr);
  const ComponentTicks written{spawned.added, world.change_tick()};
  // Guards the test itself: if the ticks were equal, the two checks below would pass without any
  // marking.
  ASSERT_NE(written.changed, spawned.changed);
  EXPECT_EQ(*world.entity(e).get_change_ticks<Plain>(), written);
  EXPECT_EQ(*world.entity(e).get_change_ticks<Sparse>(), written);
}

// Components whose sizes and alignments the typed lookup must step over as
// the stored column does, each carrying the index it was spawned with.
struct Byte {
  std::uint8_t key = 0;
};
struct Triple {
  float x = 0, y = 0;
  std::uint32_t key = 0;
};
// The alignment rounds the size up to 16 bytes although the key takes 4, so a step by the size of
// the contents would miss later rows.
struct alignas(16) Wide {
  std::uint32_t key = 0;
};
// Eight padding words and the key make 36 bytes, a stride that is not a power of two.
struct Large {
  std::array<std::uint32_t, 8> pad{};
  std::uint32_t key = 0;
};
struct SparseTriple {
  static constexpr StorageType STORAGE_TYPE = StorageType::SparseSet;
  float x = 0, y = 0;
  std::uint32_t key = 0;
};
// Has no data and so no key; for this type the test can check presence and address but not a
// value.
struct Flag {};

template <class T>
class EcsWorldTypedGet : public ::testing::Test {};
using LookedUp = ::testing::Types<Byte, Triple, Wide, Large, SparseTriple, Flag>;
TYPED_TEST_SUITE(EcsWorldTypedGet, LookedUp);

TYPED_TEST(EcsWorldTypedGet, FindsEachEntitysOwnValueAfterRowsMove) {
  using T = TypeParam;
  const auto make = [](std::uint32_t i) {
    T value{};
    // The index becomes the key that identifies the value later. With 40 entities it stays below
    // 40, so it fits even the one-byte key; an empty type has nothing to set.
    if constexpr (!std::is_empty_v<T>) value.key = static_cast<decltype(value.key)>(i);
    return value;
  };
  World world;
  std::vector<Entity> entities;
  for (std::uint32_t i = 0; i < 40; ++i) entities.push_back(world.spawn(bundle(Plain{}, make(i))).id());
  // Each despawn moves the last row into the hole.
  for (std::size_t i = 0; i < entities.size(); i += 3) world.despawn(entities[i]);
  const ComponentId id = *world.component_id<T>();

  for (std::uint32_t i = 0; i < entities.size(); ++i) {
    SCOPED_TRACE(i);
    const Entity e = entities[i];
    // Indices 0, 3, up to 39 were despawned, 14 of the 40. Their lookups must miss although other
    // entities may now occupy their rows.
    if (i % 3 == 0) {
      EXPECT_EQ(world.get<T>(e), nullptr);
      continue;
    }
    const T* value = world.get<T>(e);
    ASSERT_NE(value, nullptr);
    // The by-id lookup steps by the stride stored in the column.
    EXPECT_EQ(static_cast<const void*>(value), *world.entity(e).get_by_id(id));
    if constexpr (!std::is_empty_v<T>) {
      EXPECT_EQ(value->key, i);
    }
    // The mutable lookup must arrive at the same address as the shared one, not merely at an equal
    // value.
    EXPECT_EQ(world.get_mut<T>(e), value);
  }
}

TEST_F(EcsWorld, EveryLookupOfAMissingEntityGivesTheErrorItDefines) {
  const Entity despawned = world.spawn(Plain{}).id();
  world.despawn(despawned);
  const Entity reused = world.spawn(Plain{}).id();  // same row, next generation
  ASSERT_EQ(reused.index(), despawned.index());
  const Entity stale = despawned;
  const Entity never = Entity::from_index(50);

  // Two ways to be missing: an id whose row now holds a later generation, and an id whose row was
  // never allocated. Both must give the same errors.
  for (const Entity missing : {stale, never}) {
    SCOPED_TRACE(fmt::format("{}", missing));
    const std::string does_not_exist = fmt::format("The entity with ID {} {}", missing, MISSING);
    // The mutable lookup and the despawns use this longer text with its advice, while the shared
    // lookup below uses a shorter one that begins with \"Entity\".
    const std::string fetch_text =
        does_not_exist +
        "\n\n    If you were attempting to apply a command to this entity,\n    and want to handle this error "
        "gracefully, consider using `EntityCommands::queue_handled` or `queue_silenced`.";
    EXPECT_THAT([&] { (void)world.entity(missing); },
                ThrowsMessage<Panic>(StrEq(fmt::format("Entity {} {}", missing, MISSING))));
    EXPECT_THAT([&] { (void)world.entity_mut(missing); }, ThrowsMessage<Panic>(StrEq(fetch_text)));
    EXPECT_EQ(world.get_entity(missing).error(), (EntityDoesNotExistError{missing, {}}));
    EXPECT_EQ(world.get_entity_mut(missing).error(), EntityMutableFetchError::entity_does_not_exist(missing));
    EXPECT_EQ(world.try_despawn(missing).error().to_string(), "Could not despawn entity: " + fetch_text);
    EXPECT_EQ(world.get<Plain>(missing), nullptr);
    // Created inside the loop and after the other lookups, so it catches just the record of the
    // despawn that follows: World::despawn logs the failure as text and returns false where
    // try_despawn returns it as an error.
    platform::log::CaptureLogs logs;
    EXPECT_FALSE(world.despawn(missing));
    ASSERT_EQ(logs.records().size(), 1u);
    EXPECT_EQ(logs.records()[0].target, "kelvra_ecs::world");
    EXPECT_EQ(logs.records()[0].message, "Could not despawn entity: " + fetch_text);
  }
  // The failed despawns of the stale id must not have touched the live entity in the same row.
  EXPECT_TRUE(world.get_entity(reused).has_value());
}

TEST_F(EcsWorld, AHandleWhoseEntityIsGoneRefusesEveryOperation) {
  EntityWorldMut entity = world.spawn(Plain{});
  entity.despawn();
  const std::string expected = fmt::format("Entity {} {}", entity.id(), MISSING);
  // Refused calls leave the handle as it was, so the whole list can run on one handle and expect
  // the same message from each entry, readers included.
  const std::vector<std::function<void()>> operations = {
      [&] { entity.insert(Plain{}); },          [&] { entity.insert_if_new(Plain{}); },
      [&] { entity.remove<Plain>(); },          [&] { (void)entity.take<Plain>(); },
      [&] { entity.retain<Plain>(); },          [&] { entity.despawn(); },
      [&] { (void)entity.get<Plain>(); },       [&] { (void)entity.get_mut<Plain>(); },
      [&] { (void)entity.contains<Plain>(); },  [&] { (void)entity.location(); },
      [&] { (void)entity.get_by_id(ComponentId{0}); },
  };
  for (std::size_t i = 0; i < operations.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_THAT(operations[i], ThrowsMessage<Panic>(StrEq(expected)));
  }
}

TEST_F(EcsWorld, ReservedEntitiesArePlacedInTheEmptyArchetypeAtTheNextFlush) {
  // Reserving hands out an id but places nothing, so the lookup misses until an operation flushes.
  // The unrelated spawn below does so.
  const Entity reserved = world.entities().reserve_entity();
  EXPECT_FALSE(world.get_entity(reserved).has_value());
  world.spawn(Plain{});
  ASSERT_TRUE(world.get_entity(reserved).has_value());
  EXPECT_EQ(world.entity(reserved).location().archetype_id, ArchetypeId::empty());
}

TEST_F(EcsWorld, RegisteringHooksAfterAnArchetypeHoldsTheComponentPanics) {
  // Allowed because no archetype holds Plain yet. After the spawn even asking for the hooks
  // panics, before any new hook is given.
  world.register_component_hooks<Plain>().on_add([](DeferredWorld, HookContext) { journal().push_back("hook"); });
  world.spawn(Plain{});
  EXPECT_THAT(journal(), ElementsAre("hook"));
  EXPECT_THAT(
      [&] { (void)world.register_component_hooks<Plain>(); },
      ThrowsMessage<Panic>(::testing::AllOf(
          ::testing::StartsWith("Components hooks cannot be modified if the component already exists in an "
                                "archetype, use register_component if "),
          ::testing::EndsWith("::Plain may already be in use"))));
}

// Heavy requires Body; requirements of Body are added at run time.
struct Mass {
  // The default of 1 differs from the 5 a constructor supplies below, so the test can tell which
  // of them built the value.
  int value = 1;
};
struct Body {};
struct Heavy {
  static void register_required_components(RequiredComponentsRegistrar& r) { r.require<Body>(); }
};
// Neither requires anything nor is required by another type here, so refusals about it come from
// its archetype alone.
struct Lone {};

// Every component's direct, full and required-by lists.
std::vector<std::vector<ComponentId>> requirement_lists(const World& world) {
  std::vector<std::vector<ComponentId>> lists;
  for (std::size_t i = 0; i < world.components().len(); ++i) {
    const ComponentInfo* info = world.components().get_info(ComponentId{i});
    if (info == nullptr) continue;
    std::vector<ComponentId>& direct = lists.emplace_back();
    for (const auto& [id, required] : info->required_components().direct()) direct.push_back(id);
    std::vector<ComponentId>& full = lists.emplace_back();
    for (const auto& [id, required] : info->required_components().full()) full.push_back(id);
    lists.emplace_back(info->required_by().begin(), info->required_by().end());
  }
  return lists;
}

TEST_F(EcsWorld, RunTimeRequirementReachesLaterSpawnsOfTheRequireeAndOfWhatRequiresIt) {
  const ComponentId heavy = world.register_component<Heavy>();
  // Registering Heavy also registered Body, since Heavy requires it; otherwise there would be no
  // id to dereference.
  const ComponentId body = *world.component_id<Body>();
  // The extra parentheses keep the comma between the template arguments from splitting the macro's
  // argument.
  ASSERT_TRUE((world.try_register_required_components_with<Body, Mass>([] { return Mass{5}; })));
  const ComponentId mass = *world.component_id<Mass>();
  const platform::base::IndexSet<ComponentId>& required_by = world.components().get_info(mass)->required_by();
  // Mass is required by Body directly and by Heavy through Body, so a requirement added late has
  // to be passed on to what already requires the requiree.
  EXPECT_THAT(std::vector<ComponentId>(required_by.begin(), required_by.end()), ElementsAre(body, heavy));

  const Entity of_heavy = world.spawn(Heavy{}).id();
  const Entity of_body = world.spawn(Body{}).id();
  for (const Entity e : {of_heavy, of_body}) {
    ASSERT_NE(world.get<Mass>(e), nullptr) << fmt::format("{}", e);
    EXPECT_EQ(world.get<Mass>(e)->value, 5);
  }
  EXPECT_NE(world.get<Body>(of_heavy), nullptr);
}

template <class T>
ComponentId id_of(const World& world) {
  // The type must already be registered in this world: the optional is dereferenced without a
  // check.
  return *world.component_id<T>();
}

TEST_F(EcsWorld, RefusedRunTimeRequirementsChangeNothing) {
  struct Case {
    std::string name;
    std::function<void(World&)> setup;
    std::function<platform::base::Expected<void, RequiredComponentsError>(World&)> add;
    // A function rather than a value, because the ids in the error are known just when the case's
    // own world exists.
    std::function<RequiredComponentsError(World&)> expected;
  };
  // The third case breaks two rules at once, an existing archetype and a duplicate requirement,
  // and fixes that the archetype is reported first. The second shows that an archetype still
  // counts when its last entity is gone.
  const std::vector<Case> cases = {
      {"an archetype holds the requiree", [](World& w) { w.spawn(Lone{}); },
       [](World& w) { return w.try_register_required_components_with<Lone, Mass>([] { return Mass{}; }); },
       [](World& w) { return RequiredComponentsError::archetype_exists(id_of<Lone>(w)); }},
      {"the archetype outlives its last entity", [](World& w) { w.despawn(w.spawn(Lone{}).id()); },
       [](World& w) { return w.try_register_required_components_with<Lone, Mass>([] { return Mass{}; }); },
       [](World& w) { return RequiredComponentsError::archetype_exists(id_of<Lone>(w)); }},
      {"an archetype holds the requiree, which requires the component already",
       [](World& w) { w.spawn(Heavy{}); },
       [](World& w) { return w.try_register_required_components_with<Heavy, Body>([] { return Body{}; }); },
       [](World& w) { return RequiredComponentsError::archetype_exists(id_of<Heavy>(w)); }},
      {"already required directly", [](World&) {},
       [](World& w) { return w.try_register_required_components_with<Heavy, Body>([] { return Body{}; }); },
       [](World& w) {
         return RequiredComponentsError::duplicate_registration(id_of<Heavy>(w), id_of<Body>(w));
       }},
      {"the component requires the requiree", [](World&) {},
       [](World& w) { return w.try_register_required_components_with<Body, Heavy>([] { return Heavy{}; }); },
       [](World& w) { return RequiredComponentsError::cyclic_requirement(id_of<Body>(w), id_of<Heavy>(w)); }},
      {"the requiree requires itself", [](World&) {},
       [](World& w) { return w.try_register_required_components_with<Body, Body>([] { return Body{}; }); },
       [](World& w) { return RequiredComponentsError::cyclic_requirement(id_of<Body>(w), id_of<Body>(w)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    // Both types are registered before the snapshot, so their own registration cannot be taken for
    // a change made by the refused call.
    w.register_component<Heavy>();
    w.register_component<Lone>();
    c.setup(w);
    // Taken after the setup, which may register components itself, and before the call under test.
    const std::vector<std::vector<ComponentId>> before = requirement_lists(w);
    const std::size_t registered = w.components().len();

    const platform::base::Expected<void, RequiredComponentsError> result = c.add(w);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.expected(w)) << fmt::format("{}", result.error());
    EXPECT_EQ(requirement_lists(w), before);
    EXPECT_EQ(w.components().len(), registered) << "a refused requirement's type is not registered";
    EXPECT_EQ(w.component_id<Mass>(), std::nullopt);
  }
  // Here the refusal is followed by another spawn: the next Lone reuses the existing archetype and
  // must come out without a Mass.
  World w;
  w.spawn(Lone{});
  ASSERT_FALSE((w.try_register_required_components_with<Lone, Mass>([] { return Mass{}; })));
  EXPECT_EQ(w.get<Mass>(w.spawn(Lone{}).id()), nullptr)
      << "later spawns are not given the refused requirement";
  EXPECT_EQ(
      fmt::format("{}", w.try_register_required_components_with<Lone, Mass>([] { return Mass{}; }).error()),
      fmt::format("ArchetypeExists({})", *w.component_id<Lone>()));
}

TEST_F(EcsWorld, DroppingAWorldDropsQueuedCommandsUnapplied) {
  const int live = Tracked::live;
  bool applied = false;
  {
    World doomed;
    // The command owns a Tracked, so dropping it shows in the count, and it would set the flag if
    // it ran. The flag is declared outside the block because the command refers to it until the
    // world is destroyed.
    doomed.command_queue().push([&applied, held = Tracked("held")](World&) { applied = true; });
    EXPECT_EQ(Tracked::live, live + 1);
  }
  EXPECT_FALSE(applied);
  EXPECT_EQ(Tracked::live, live);
}

}  // namespace world_test
}  // namespace kelvra_ecs
