/*
 * Checks how entities of the main world are paired with twins in the render world, and how
 * temporary render entities are cleared. Marker changes, or a test's own `queue()`, put records
 * into `PendingSyncEntity`; `extract()` then works them off and creates, replaces or despawns
 * twins. A pair consists of two links, `RenderEntity` on the main entity and `MainEntity` on the
 * twin, and `paired()` follows both. Tests that count log records must begin the capture before
 * the step that could write them. The remaining tests cover component declarations, links as query
 * data and the despawn order of temporary entities.
 */
#include "kelvra_render/sync_world.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_ecs/component/component.hpp>
#include <kelvra_ecs/entity/entity_disabling.hpp>
#include <kelvra_ecs/hierarchy/hierarchy.hpp>
#include <kelvra_ecs/observer/observer_component.hpp>
#include <kelvra_ecs/observer/on.hpp>
#include <kelvra_ecs/query/query.hpp>
#include <kelvra_ecs/query/query_filter.hpp>
#include <kelvra_ecs/query/query_state.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <platform/base/panic.hpp>
#include <platform/log/log.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <fmt/format.h>

namespace sync_world_test {

using kelvra_ecs::Entity;
using kelvra_ecs::World;
using kelvra_render::sync_world::EntityRecord;
using kelvra_render::sync_world::MainEntity;
using kelvra_render::sync_world::PendingSyncEntity;
using kelvra_render::sync_world::RenderEntity;
using kelvra_render::sync_world::SyncToRenderWorld;
using kelvra_render::sync_world::SyncWorldPlugin;
using kelvra_render::sync_world::TemporaryRenderEntity;
using Kind = EntityRecord::Kind;

// Lets a test carry on after a panic and look at the state that is left. When `f` finishes
// normally the result is `<no panic>`; exceptions of other types are not held back.
std::string panic_text(const std::function<void()>& f) {
  try {
    f();
  } catch (const platform::base::Panic& panic) {
    return panic.message();
  }
  return "<no panic>";
}

// Stands for what extraction puts on a twin.
struct Extracted {
  // Told apart by presence alone: the tests ask whether a twin has the component and never read
  // this number back.
  int value = 0;
};

// The main world of an app with the pairing plugin, and a plain render world.
struct Worlds {
  kelvra_app::App app = kelvra_app::App::empty();
  World render;

  Worlds() { app.add_plugins(SyncWorldPlugin{}); }

  World& main() { return app.world(); }
  // One call stands for the pairing step of one frame. Nothing runs it on its own, so a test
  // decides which changes fall into the same frame.
  void extract() { kelvra_render::sync_world::entity_sync_system(main(), render); }
  // Returns a copy, because the next step empties the list that the records come from.
  std::vector<EntityRecord> pending() {
    const auto records = main().resource<PendingSyncEntity>().records();
    return {records.begin(), records.end()};
  }
  // Goes past the observers and writes to the list directly. A test can thus choose the order of
  // the records and name entities that are already gone.
  void queue(EntityRecord record) { main().resource_mut<PendingSyncEntity>().push(record); }
  // Runs a whole step, so records that were queued before this call are worked off as well.
  Entity spawn_paired() {
    const Entity entity = main().spawn(SyncToRenderWorld{}).id();
    extract();
    return entity;
  }
  // Needs an entity that carries the link. It doesn't ask whether the twin is still alive, so the
  // result can be the handle of a despawned one.
  Entity twin_of(Entity entity) { return main().get<RenderEntity>(entity)->entity; }
  // Gives `entity` the marker and pairs it; its twin.
  Entity mark_and_pair(Entity entity) {
    main().entity_mut(entity).insert(SyncToRenderWorld{});
    extract();
    return twin_of(entity);
  }
  // Whether `entity` is paired both ways with a live twin.
  bool paired(Entity entity) {
    const RenderEntity* link = main().get<RenderEntity>(entity);
    if (link == nullptr) return false;
    const MainEntity* back = render.get<MainEntity>(link->entity);
    // The way back matters too: a link to a twin that names some other main entity is no pair.
    return back != nullptr && back->entity == entity;
  }
  // Searches by the back link and not through the main world, so a replaced twin that was wrongly
  // left alive would be counted too.
  std::vector<Entity> twins() {
    std::vector<Entity> out;
    kelvra_ecs::QueryState<Entity, kelvra_ecs::With<MainEntity>> state(render);
    state.query(render).for_each([&](Entity twin) { out.push_back(twin); });
    return out;
  }
};

// Picks out one level, so that a count of warnings or errors isn't disturbed by records of another
// level.
std::vector<platform::log::Record> records_at(const platform::log::CaptureLogs& logs,
                                              platform::log::Level level) {
  std::vector<platform::log::Record> out;
  for (const platform::log::Record& record : logs.records()) {
    if (record.level == level) out.push_back(record);
  }
  return out;
}

TEST(SyncWorld, MarkerGetsATwinAtTheNextStepByOrdinarySpawnAndInsertion) {
  EXPECT_EQ(SyncWorldPlugin{}.name(), "kelvra_render::sync_world::SyncWorldPlugin");
  Worlds worlds;
  int link_insertions = 0;
  int twin_spawns = 0;
  // The observers are in place before the spawn, because they hear only of what happens after they
  // were added. Counts of 1 then show that the pairing goes through ordinary insertion and
  // spawning, once for each side.
  worlds.main().add_observer([&](kelvra_ecs::On<kelvra_ecs::Insert, RenderEntity>) { ++link_insertions; });
  worlds.render.add_observer([&](kelvra_ecs::On<kelvra_ecs::Add, MainEntity>) { ++twin_spawns; });

  const Entity entity = worlds.main().spawn(SyncToRenderWorld{}).id();
  EXPECT_EQ(worlds.pending(), (std::vector<EntityRecord>{{Kind::MarkerAdded, entity}}));
  // The marker by itself only queues a record; the link is written by the step.
  EXPECT_EQ(worlds.main().get<RenderEntity>(entity), nullptr);

  worlds.extract();
  ASSERT_TRUE(worlds.paired(entity));
  const Entity twin = worlds.twin_of(entity);
  EXPECT_EQ(worlds.render.entity(twin).archetype().components().size(), 1u)
      << "the twin holds MainEntity only";
  EXPECT_EQ(link_insertions, 1);
  EXPECT_EQ(twin_spawns, 1);
  EXPECT_TRUE(worlds.pending().empty());
  EXPECT_GE(worlds.main().resource<PendingSyncEntity>().capacity(), 1u) << "the list keeps its storage";

  // Nothing queued: the next step changes nothing.
  worlds.extract();
  // A second twin here would mean that the step looks at marked entities and not just at queued
  // records.
  EXPECT_EQ(worlds.twin_of(entity), twin);
  EXPECT_EQ(worlds.twins(), std::vector<Entity>{twin});
}

TEST(SyncWorld, EntitySpawnedAndDespawnedInOneFrameNeverGetsATwin) {
  Worlds worlds;
  const platform::log::CaptureLogs logs;
  const Entity entity = worlds.main().spawn(SyncToRenderWorld{}).id();
  worlds.main().despawn(entity);
  // The despawn adds no `MarkerRemoved`: the entity has no link yet, so there is no twin to name.
  // The leftover record names a dead entity, and the step passes over it without a report.
  EXPECT_EQ(worlds.pending(), (std::vector<EntityRecord>{{Kind::MarkerAdded, entity}}));

  worlds.extract();
  EXPECT_TRUE(worlds.twins().empty());
  EXPECT_TRUE(worlds.pending().empty());
  EXPECT_TRUE(logs.records().empty());
}

TEST(SyncWorld, DespawningAPairedEntityDespawnsItsTwinAndSkipsItsOtherRecords) {
  Worlds worlds;
  const Entity entity = worlds.spawn_paired();
  const Entity twin = worlds.twin_of(entity);
  worlds.main().despawn(entity);
  EXPECT_EQ(worlds.pending(), (std::vector<EntityRecord>{{Kind::MarkerRemoved, twin}}));
  // Three more records for a pair that is going away. Two name the main entity, which is already
  // dead, and the last names the twin again, after the first record in the list has despawned it.
  worlds.queue({Kind::SyncedComponentRemoved, entity});
  worlds.queue({Kind::MarkerAdded, entity});
  worlds.queue({Kind::MarkerRemoved, twin});

  const platform::log::CaptureLogs logs;
  worlds.extract();
  EXPECT_FALSE(worlds.render.get_entity(twin).has_value());
  EXPECT_TRUE(worlds.twins().empty());
  EXPECT_TRUE(logs.records().empty());
}

// A link naming the despawned twin would have extraction write into an entity that is gone: the
// link goes with the twin, and the entity is named once as left out.
TEST(SyncWorld, RemovingTheMarkerDespawnsTheTwinAndTheLinkWithOneWarning) {
  Worlds worlds;
  const Entity entity = worlds.spawn_paired();
  // A second pair that nothing is done to, as proof that one entity's removal leaves the others'
  // twins alone.
  const Entity other = worlds.spawn_paired();
  const Entity twin = worlds.twin_of(entity);
  // An extracted component on the twin is what makes the step warn: the entity was being drawn and
  // now drops out. The next test leaves this line out and expects silence.
  worlds.render.entity_mut(twin).insert(Extracted{3});
  worlds.main().entity_mut(entity).remove<SyncToRenderWorld>();
  EXPECT_EQ(worlds.pending(), (std::vector<EntityRecord>{{Kind::MarkerRemoved, twin}}));

  const platform::log::CaptureLogs logs;
  worlds.extract();
  // Nothing is queued for this second step; it shows that the warning isn't repeated in later
  // frames.
  worlds.extract();
  EXPECT_FALSE(worlds.render.get_entity(twin).has_value());
  EXPECT_EQ(worlds.main().get<RenderEntity>(entity), nullptr);
  EXPECT_TRUE(worlds.paired(other));
  const auto warnings = records_at(logs, platform::log::Level::Warn);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].message, fmt::format("Entity {} has no SyncToRenderWorld and is left out of the frame", entity));
  EXPECT_TRUE(records_at(logs, platform::log::Level::Error).empty());

  // Put back, it is paired anew without a duplicate report.
  worlds.main().entity_mut(entity).insert(SyncToRenderWorld{});
  worlds.extract();
  ASSERT_TRUE(worlds.paired(entity));
  // Even if the new twin sits at the same index, its generation has moved on, so the handles
  // differ.
  EXPECT_NE(worlds.twin_of(entity), twin);
  // Still the one warning from before. The link went away with the old twin, so the returning
  // marker meets an entity that looks unpaired.
  EXPECT_EQ(logs.records().size(), 1u);
}

// A twin that extraction put nothing on (a mesh's, drawn from its main entity) left nothing out of
// the frame: it goes with its link, and nothing is said.
TEST(SyncWorld, RemovingTheMarkerOfAnEntityWhoseTwinCarriedNothingSaysNothing) {
  Worlds worlds;
  const Entity entity = worlds.spawn_paired();
  const Entity twin = worlds.twin_of(entity);
  const platform::log::CaptureLogs logs;
  worlds.main().entity_mut(entity).remove<SyncToRenderWorld>();
  worlds.extract();
  EXPECT_FALSE(worlds.render.get_entity(twin).has_value());
  EXPECT_EQ(worlds.main().get<RenderEntity>(entity), nullptr);
  EXPECT_TRUE(logs.records().empty());
}

// The remove observer looks the link up with an ordinary query, which the default filters narrow.
TEST(SyncWorld, RemovingTheMarkerOfAHiddenEntityQueuesNothing) {
  Worlds worlds;
  const Entity entity = worlds.spawn_paired();
  // This has to come before the marker is removed. A disabled entity is left out of queries that
  // don't mention `Disabled`, so the observer finds no link and has no twin to put into a record.
  worlds.main().entity_mut(entity).insert(kelvra_ecs::Disabled{});
  worlds.main().entity_mut(entity).remove<SyncToRenderWorld>();
  EXPECT_TRUE(worlds.pending().empty());
}

TEST(SyncWorld, SyncedComponentRemovedReplacesTheTwinAndWritesTheLinkInPlace) {
  Worlds worlds;
  const Entity entity = worlds.spawn_paired();
  const Entity old_twin = worlds.twin_of(entity);
  worlds.render.entity_mut(old_twin).insert(Extracted{7});
  // Counted from here on, after the pairing, so the first insertion of the link is not included.
  // Watching both events matters because inserting over an existing link would trigger `Replace`
  // as well as `Insert`.
  int link_notifications = 0;
  worlds.main().add_observer([&](kelvra_ecs::On<kelvra_ecs::Insert, RenderEntity>) { ++link_notifications; });
  worlds.main().add_observer(
      [&](kelvra_ecs::On<kelvra_ecs::Replace, RenderEntity>) { ++link_notifications; });
  // The tick is noted and then raised, so that the step's write is newer than `before` while the
  // first insertion of the link is not. The change query at the end depends on this gap.
  const kelvra_ecs::Tick before = worlds.main().change_tick();
  worlds.main().increment_change_tick();

  // Queued by hand, because this fixture has no mirrored component whose removal hook would do it.
  worlds.queue({Kind::SyncedComponentRemoved, entity});
  worlds.extract();

  EXPECT_FALSE(worlds.render.get_entity(old_twin).has_value());
  ASSERT_TRUE(worlds.paired(entity));
  const Entity new_twin = worlds.twin_of(entity);
  EXPECT_NE(new_twin, old_twin);
  // The old twin is despawned before the new one is spawned, so the index is free again and is
  // handed out with the next generation, for example index 0 going from generation 0 to 1.
  EXPECT_EQ(new_twin.index(), old_twin.index()) << "the freed index is reused";
  EXPECT_EQ(new_twin.generation.value, old_twin.generation.value + 1);
  // Nothing is carried over from the old twin; the new one starts with its back link alone and
  // waits for extraction to fill it.
  EXPECT_EQ(worlds.render.get<Extracted>(new_twin), nullptr);
  EXPECT_EQ(worlds.render.entity(new_twin).archetype().components().size(), 1u);
  EXPECT_EQ(link_notifications, 0) << "an in-place write runs no observer";

  kelvra_ecs::QueryState<Entity, kelvra_ecs::Changed<RenderEntity>> changed(worlds.main());
  std::vector<Entity> seen;
  // Although no observer hears of the write, change detection does, so systems that filter on a
  // changed link still learn of the new twin.
  changed.query_with_ticks(worlds.main(), before, worlds.main().change_tick()).for_each([&](Entity e) {
    seen.push_back(e);
  });
  EXPECT_EQ(seen, std::vector<Entity>{entity});
}

// Records are worked off one by one in queue order, never grouped by kind.
TEST(SyncWorld, RecordsAreHandledInQueueOrder) {
  Worlds worlds;
  const Entity a = worlds.main().spawn_empty().id();
  const Entity b = worlds.main().spawn_empty().id();
  worlds.queue({Kind::MarkerAdded, b});
  worlds.queue({Kind::SyncedComponentRemoved, a});  // before a is paired: skipped
  worlds.queue({Kind::MarkerAdded, a});
  worlds.queue({Kind::SyncedComponentRemoved, b});  // after b is paired: replaces its twin
  worlds.extract();

  // Had both additions been handled first, the removal record for `a` would have found a pair and
  // replaced its twin, and `a` would then sit at generation 1 and not 0.
  ASSERT_TRUE(worlds.paired(a));
  ASSERT_TRUE(worlds.paired(b));
  // b's first twin took index 0 and was replaced after a's twin took index 1.
  EXPECT_EQ(worlds.twin_of(a), Entity::from_index(1));
  EXPECT_EQ(worlds.twin_of(b).index(), 0u);
  EXPECT_EQ(worlds.twin_of(b).generation.value, 1u);
}

TEST(SyncWorld, RecordsNamingMissingEntitiesAreSkippedSilently) {
  Worlds worlds;
  const Entity unpaired = worlds.main().spawn_empty().id();
  const Entity gone = worlds.main().spawn_empty().id();
  worlds.main().despawn(gone);
  // Becomes the stale case: the main entity keeps its link while the twin it names is despawned
  // below, directly in the render world.
  const Entity stale = worlds.spawn_paired();
  const Entity stale_twin = worlds.twin_of(stale);
  worlds.render.despawn(stale_twin);  // render code despawned the twin
  // A handle that the render world gave out and took back; no main entity was ever linked to it.
  const Entity never_spawned = worlds.render.spawn_empty().id();
  worlds.render.despawn(never_spawned);

  const platform::log::CaptureLogs logs;
  // Each record fails on a different point: a dead main entity to pair, a dead twin to despawn,
  // then a component removal for an entity without a link, for a dead one and for one with a stale
  // link, and last the twin that is already gone.
  worlds.queue({Kind::MarkerAdded, gone});
  worlds.queue({Kind::MarkerRemoved, never_spawned});
  worlds.queue({Kind::SyncedComponentRemoved, unpaired});
  worlds.queue({Kind::SyncedComponentRemoved, gone});
  worlds.queue({Kind::SyncedComponentRemoved, stale});
  worlds.queue({Kind::MarkerRemoved, stale_twin});
  worlds.extract();

  EXPECT_TRUE(worlds.twins().empty());
  // A component removal never pairs an entity that had no twin before.
  EXPECT_EQ(worlds.main().get<RenderEntity>(unpaired), nullptr);
  EXPECT_EQ(worlds.twin_of(stale), stale_twin) << "a stale link gets no new twin from these records";
  EXPECT_TRUE(logs.records().empty());
  EXPECT_TRUE(worlds.pending().empty());
}

// A marker added twice before the first step meets the link of the first, whose twin still
// mirrors the entity: it is kept without a report, as when the marker is taken away and put back
// many times in one frame. A marker taken away and put back, in one frame or later, finds the link
// gone with the old twin and pairs anew without a report. Only a stale link, whose twin render
// code despawned, is reported, and gets a new twin.
TEST(SyncWorld, MarkerAddedToALinkedEntityIsResolvedAndOnlyAStaleLinkReported) {
  struct Case {
    std::string_view name;
    // Makes its own marker changes and steps. It has to end with a step, since the loop checks for
    // a finished pair right afterwards.
    std::function<void(Worlds&, Entity)> sequence;
    // The first twin (generation 0 of index 0) survives, rather than a new one in its place.
    bool keeps_first_twin;
    // Number of error records expected over the whole sequence, not for each step.
    std::size_t reports;
  };
  const Case cases[] = {
      {"added, removed and added again before the first step",
       [](Worlds& worlds, Entity entity) {
         worlds.main().entity_mut(entity).insert(SyncToRenderWorld{});
         worlds.main().entity_mut(entity).remove<SyncToRenderWorld>();
         worlds.main().entity_mut(entity).insert(SyncToRenderWorld{});
         // The removal in the middle leaves no record, because before the first step there is no
         // link that could name a twin. The step therefore sees two additions in a row, and the
         // second one keeps the twin made by the first.
         EXPECT_EQ(worlds.pending(),
                   (std::vector<EntityRecord>{{Kind::MarkerAdded, entity}, {Kind::MarkerAdded, entity}}));
         worlds.extract();
       },
       true, 0},
      {"removed from a paired entity and added again ten times in one frame",
       [](Worlds& worlds, Entity entity) {
         const Entity twin = worlds.mark_and_pair(entity);
         for (int i = 0; i < 10; ++i) {
           worlds.main().entity_mut(entity).remove<SyncToRenderWorld>();
           worlds.main().entity_mut(entity).insert(SyncToRenderWorld{});
         }
         // Ten rounds with two records each, a removal and an addition. All ten removals name the
         // same old twin, since the link changes only when the step runs; after the first of them
         // has despawned it, the rest have no twin to take away.
         EXPECT_EQ(worlds.pending().size(), 20u);
         worlds.extract();
         EXPECT_FALSE(worlds.render.get_entity(twin).has_value());
       },
       false, 0},
      {"put back after render code despawned its twin",
       [](Worlds& worlds, Entity entity) {
         // Despawning on the render side leaves the link in the main world behind. The removal
         // record then names a twin that is gone already, and the addition after it still finds
         // the old link, which is the one situation that is reported.
         worlds.render.despawn(worlds.mark_and_pair(entity));
         worlds.main().entity_mut(entity).remove<SyncToRenderWorld>();
         worlds.main().entity_mut(entity).insert(SyncToRenderWorld{});
         worlds.extract();
       },
       false, 1},
      {"removed from a paired entity and added again in one frame",
       [](Worlds& worlds, Entity entity) {
         const Entity twin = worlds.mark_and_pair(entity);
         worlds.main().entity_mut(entity).remove<SyncToRenderWorld>();
         worlds.main().entity_mut(entity).insert(SyncToRenderWorld{});
         // The order carries the result: the old twin and its link go first, so the addition that
         // follows finds an unlinked entity and pairs it without a report.
         EXPECT_EQ(worlds.pending(),
                   (std::vector<EntityRecord>{{Kind::MarkerRemoved, twin}, {Kind::MarkerAdded, entity}}));
         worlds.extract();
         EXPECT_FALSE(worlds.render.get_entity(twin).has_value());
       },
       false, 0},
      {"removed from a paired entity and added again a frame later",
       [](Worlds& worlds, Entity entity) {
         const Entity twin = worlds.mark_and_pair(entity);
         worlds.main().entity_mut(entity).remove<SyncToRenderWorld>();
         // This step takes the link away along with the twin, so the insertion in the next frame
         // is treated like that of a new entity.
         worlds.extract();
         worlds.main().entity_mut(entity).insert(SyncToRenderWorld{});
         worlds.extract();
         EXPECT_FALSE(worlds.render.get_entity(twin).has_value());
       },
       false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Worlds worlds;
    const Entity entity = worlds.main().spawn_empty().id();
    // Capture starts ahead of the sequence, because the sequence runs the steps itself.
    const platform::log::CaptureLogs logs;
    c.sequence(worlds, entity);

    const auto errors = records_at(logs, platform::log::Level::Error);
    ASSERT_EQ(errors.size(), c.reports);
    for (const auto& error : errors) {
      EXPECT_EQ(error.target, "kelvra_render::sync_world");
      EXPECT_EQ(error.message, "Attempting to synchronize an entity that has already been synchronized!");
    }
    ASSERT_TRUE(worlds.paired(entity));
    EXPECT_EQ(worlds.twins(), std::vector<Entity>{worlds.twin_of(entity)}) << "exactly one twin";
    // The render world is new for each case, so the first twin has generation 0. A replacement
    // reuses the index with a higher generation, which makes this comparison enough to tell the
    // two apart.
    EXPECT_EQ(worlds.twin_of(entity).generation.value == 0, c.keeps_first_twin);
  }
}

TEST(SyncWorld, WorkOffAndObserversNeedThePendingList) {
  Worlds worlds;
  const Entity entity = worlds.spawn_paired();
  // Taken out only after the pairing. The entity needs its link, or the observer for the removed
  // marker would have no twin to record and would never ask for the list.
  ASSERT_TRUE(worlds.main().remove_resource<PendingSyncEntity>().has_value());
  EXPECT_EQ(panic_text([&] { worlds.extract(); }),
            "resource does not exist: Enable the debug feature to see the name");
  // The observers get at the list by another route than the step and stop with a different text,
  // so only the telling part of it is searched for.
  EXPECT_NE(panic_text([&] {
              worlds.main().entity_mut(entity).remove<SyncToRenderWorld>();
            }).find("Resource does not exist"),
            std::string::npos);
  EXPECT_NE(
      panic_text([&] { (void)worlds.main().spawn(SyncToRenderWorld{}); }).find("Resource does not exist"),
      std::string::npos);
}

TEST(SyncWorld, ComponentDeclarations) {
  // No plugin is involved, so what the rows check is declared by the components themselves. Hooks
  // and requirements must be empty at this point.
  World world;
  struct Row {
    std::string_view name;
    kelvra_ecs::ComponentId id;
    kelvra_ecs::StorageType storage;
    // False for `RenderEntity` alone: a clone that took the link along would name the twin of its
    // original, and two main entities would share one twin.
    bool copied_on_clone;
  };
  const Row rows[] = {
      {"SyncToRenderWorld", world.register_component<SyncToRenderWorld>(), kelvra_ecs::StorageType::SparseSet,
       true},
      {"RenderEntity", world.register_component<RenderEntity>(), kelvra_ecs::StorageType::Table, false},
      {"MainEntity", world.register_component<MainEntity>(), kelvra_ecs::StorageType::Table, true},
      {"TemporaryRenderEntity", world.register_component<TemporaryRenderEntity>(),
       kelvra_ecs::StorageType::Table, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const kelvra_ecs::ComponentInfo& info = *world.components().get_info(row.id);
    EXPECT_EQ(info.storage_type(), row.storage);
    EXPECT_EQ(info.clone_behavior().is_ignored(), !row.copied_on_clone);
    EXPECT_TRUE(info.hooks().empty());
    EXPECT_TRUE(info.required_components().empty());
  }

  // MainEntity keys maps as the entity it holds.
  const Entity entity = Entity::from_index(5, kelvra_ecs::EntityGeneration{2});
  kelvra_render::sync_world::MainEntityHashMap<int> by_main;
  by_main[MainEntity{entity}] = 3;
  EXPECT_EQ(by_main.at(MainEntity{Entity::from_index(5, kelvra_ecs::EntityGeneration{2})}), 3);
  // The index is 5 again but the generation is not 2, so this is a different key. A map that went
  // by the index alone would find the entry.
  EXPECT_FALSE(by_main.contains(MainEntity{Entity::from_index(5)}));
  EXPECT_EQ(std::hash<MainEntity>{}(MainEntity{entity}), kelvra_ecs::EntityHash{}(entity));
}

TEST(SyncWorld, LinksAsQueryDataHandOutTheirEntity) {
  World render;
  // Bare handles are enough, because the query only hands them out and never looks them up in a
  // world.
  const Entity main_a = Entity::from_index(40);
  const Entity main_b = Entity::from_index(41);
  const Entity twin_a = render.spawn(MainEntity{main_a}).id();
  const Entity twin_b = render.spawn(std::make_tuple(MainEntity{main_b}, Extracted{2})).id();
  (void)render.spawn(Extracted{3});

  kelvra_ecs::QueryState<std::tuple<Entity, MainEntity>> state(render);
  std::vector<std::tuple<Entity, Entity>> items;
  // The second item is asked for as `MainEntity` but arrives as the `Entity` inside it. The third
  // spawned entity has no link and must not appear.
  state.query(render).for_each([&](Entity twin, Entity main) { items.emplace_back(twin, main); });
  EXPECT_EQ(items, (std::vector<std::tuple<Entity, Entity>>{{twin_a, main_a}, {twin_b, main_b}}));
  const kelvra_ecs::ComponentId id = *render.component_id<MainEntity>();
  // Handing out the entity by value needs read access only, so nothing that merely reads the links
  // is shut out by such a query.
  EXPECT_TRUE(state.component_access().access().has_component_read(id));
  EXPECT_FALSE(state.component_access().access().has_component_write(id));
  static_assert(kelvra_ecs::QueryDataTraits<RenderEntity>::IS_READ_ONLY);
  static_assert(std::is_same_v<kelvra_ecs::QueryDataTraits<RenderEntity>::Item, Entity>);

  kelvra_ecs::QueryState<RenderEntity> links(render);
  // `twin_a` is alive but holds the other kind of link, so the lookup comes back empty.
  EXPECT_FALSE(links.query(render).get(twin_a).has_value()) << "only holders of the link match";

  // Although it yields a plain value, the link still counts as a read of the component. Asking for
  // it next to mutable access to the same component is refused as soon as the query state is
  // built.
  EXPECT_EQ(
      panic_text(
          [&] { kelvra_ecs::QueryState<std::tuple<kelvra_ecs::Mut<RenderEntity>, RenderEntity>> s(render); }),
      "&Enable the debug feature to see the name conflicts with a previous access in this query. Shared "
      "access cannot coincide with exclusive access.");
}

// The despawn order shows in the entities' despawn observers.
struct TemporaryFrame {
  World render;
  // Entity indices in the order in which the despawns were observed, added up over all runs of the
  // frame.
  std::vector<std::uint32_t> despawned;
  // Wrapped as a system so that its local query and list live on between runs, as they do in a
  // schedule.
  decltype(kelvra_ecs::into_system<&kelvra_render::sync_world::despawn_temporary_render_entities>()) system =
      kelvra_ecs::into_system<&kelvra_render::sync_world::despawn_temporary_render_entities>();

  TemporaryFrame() {
    // The callback keeps a pointer to this object, so a frame must not be copied or moved once it
    // is built. The observer also occupies an entity of its own, which shifts the indices of
    // everything spawned later.
    render.add_observer([this](kelvra_ecs::On<kelvra_ecs::Despawn, TemporaryRenderEntity> gone) {
      despawned.push_back(gone.entity().index());
    });
    (void)system.initialize(render);
  }
  void run() { (void)system.run(render); }
};

TEST(SyncWorld, TemporaryEntitiesAreDespawnedHighestIndexFirstAndTheirIndicesComeBack) {
  TemporaryFrame frame;
  // Index 0 is the observer's entity.
  std::vector<Entity> by_index(1, Entity::from_index(0));
  for (int i = 1; i <= 10; ++i) by_index.push_back(frame.render.spawn(Extracted{i}).id());
  // The placeholder in slot 0 makes list position and entity index agree; the picks and checks
  // below rely on it.
  ASSERT_EQ(by_index[9].index(), 9u);
  const platform::log::CaptureLogs logs;
  frame.run();
  EXPECT_TRUE(frame.despawned.empty()) << "no temporary entity: nothing happens";

  // Marked in the order 9, 4, 7, so neither the order of marking nor ascending indices would
  // produce the expected 9, 7, 4.
  for (const std::uint32_t index : {9u, 4u, 7u}) {
    frame.render.entity_mut(by_index[index]).insert(TemporaryRenderEntity{});
  }
  frame.run();
  EXPECT_EQ(frame.despawned, (std::vector<std::uint32_t>{9, 7, 4}));
  for (const std::uint32_t index : {1u, 2u, 3u, 5u, 6u, 8u, 10u}) {
    EXPECT_TRUE(frame.render.get_entity(by_index[index]).has_value());
  }

  // Freed indices are given out again starting with the one freed last. Despawned as 9, 7, 4 they
  // return as 4, 7, 9, so going from the highest index down is what lets new entities fill the low
  // indices first.
  std::vector<std::uint32_t> respawned;
  for (int i = 0; i < 3; ++i) respawned.push_back(frame.render.spawn(TemporaryRenderEntity{}).id().index());
  EXPECT_EQ(respawned, (std::vector<std::uint32_t>{4, 7, 9}));
  EXPECT_TRUE(records_at(logs, platform::log::Level::Warn).empty());
}

TEST(SyncWorld, TemporaryEntityDespawnedAlongWithAnotherIsWarnedAboutAndTheRestGo) {
  TemporaryFrame frame;
  const Entity child = frame.render.spawn(TemporaryRenderEntity{}).id();
  const Entity loose = frame.render.spawn(TemporaryRenderEntity{}).id();
  const Entity parent = frame.render.spawn(TemporaryRenderEntity{}).id();
  frame.render.entity_mut(child).insert(kelvra_ecs::ChildOf{parent});
  // The test depends on this order. The parent has the higher index, goes first and takes its
  // child along, so the child's own turn finds nobody. With the child above the parent there would
  // be no warning.
  ASSERT_LT(child.index(), parent.index());

  const platform::log::CaptureLogs logs;
  frame.run();
  // `loose` stands between the two by index and belongs to neither; it has to go as well.
  for (const Entity e : {child, loose, parent}) EXPECT_FALSE(frame.render.get_entity(e).has_value());
  const auto warnings = records_at(logs, platform::log::Level::Warn);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].target, "kelvra_ecs::world");
  // Only the beginning of the message is compared, which names the child as the entity that could
  // not be despawned.
  EXPECT_EQ(
      warnings[0].message.rfind(fmt::format("Could not despawn entity: The entity with ID {} does not exist "
                                            "(enable `track_location` feature for more details)",
                                            child),
                                0),
      0u)
      << warnings[0].message;
}

TEST(SyncWorld, TemporaryDespawnKeepsItsListAndItsWorld) {
  World render;
  // The query and the list belong to the test here, not to a system, so their state can be
  // inspected after the call.
  kelvra_render::sync_world::TemporaryRenderEntityQuery query;
  std::vector<Entity> list;
  for (int i = 0; i < 3; ++i) (void)render.spawn(TemporaryRenderEntity{});
  kelvra_render::sync_world::despawn_temporary_render_entities(render, kelvra_ecs::Local(query),
                                                               kelvra_ecs::Local(list));
  EXPECT_TRUE(list.empty());
  // Emptied, yet still with room for the 3 entities just handled: the list was cleared and not
  // exchanged for a new one, so its storage serves the next run.
  EXPECT_GE(list.capacity(), 3u);

  World other;
  // The first call tied the query to `render`. Passing it on with another world must panic and not
  // match entities by the wrong world's data.
  EXPECT_EQ(panic_text([&] {
              kelvra_render::sync_world::despawn_temporary_render_entities(other, kelvra_ecs::Local(query),
                                                                           kelvra_ecs::Local(list));
            }).rfind("Encountered a mismatched World.", 0),
            0u);
}

}  // namespace sync_world_test
