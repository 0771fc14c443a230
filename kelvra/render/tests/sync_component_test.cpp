/*
 * Checks what happens to a twin in the render world when a mirrored component is added, replaced,
 * removed or despawned in the main world. Most tests change a main entity through the `Worlds`
 * fixture, compare the queued records, call `extract()` and then inspect the twin. The records sit
 * in the main world's `PendingSyncEntity` resource, so changes have to come before `extract()`,
 * and `twin_of()` works only once a step has paired the entity. The closing tests cover the
 * conditions under which adding the plugin panics, and a removal that finds no list.
 */
#include "kelvra_render/sync_component.hpp"
#include "kelvra_render/sync_world.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_ecs/component/component.hpp>
#include <kelvra_ecs/observer/observer_component.hpp>
#include <kelvra_ecs/observer/on.hpp>
#include <kelvra_ecs/query/query.hpp>
#include <kelvra_ecs/query/query_filter.hpp>
#include <kelvra_ecs/query/query_state.hpp>
#include <kelvra_ecs/world/commands.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <platform/base/panic.hpp>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace sync_component_test {

using kelvra_ecs::Entity;
using kelvra_ecs::World;
using kelvra_render::sync_component::SyncComponentPlugin;
using kelvra_render::sync_world::EntityRecord;
using kelvra_render::sync_world::MainEntity;
using kelvra_render::sync_world::PendingSyncEntity;
using kelvra_render::sync_world::RenderEntity;
using kelvra_render::sync_world::SyncToRenderWorld;
using kelvra_render::sync_world::SyncWorldPlugin;
using Kind = EntityRecord::Kind;

// Catches a `Panic` only; an exception of another type passes through to the caller. A call that
// returns normally yields `<no panic>`, so comparing with an expected message also fails when
// nothing panicked.
std::string panic_text(const std::function<void()>& f) {
  try {
    f();
  } catch (const platform::base::Panic& panic) {
    return panic.message();
  }
  return "<no panic>";
}

// Two mirrored components, each copied into the twin by the stand-in extraction below.
struct Mirrored {
  // The number shows which insertion reached the twin: after 1 is removed and 3 inserted, the twin
  // must hold 3.
  int value = 0;
  friend bool operator==(Mirrored, Mirrored) = default;
};
struct Other {
  int value = 0;
  friend bool operator==(Other, Other) = default;
};

// The main world of an app that mirrors both, and a plain render world.
struct Worlds {
  kelvra_app::App app = kelvra_app::App::empty();
  World render;

  Worlds() {
    // The render world gets no plugin, so the twins found in it come from `extract()` alone.
    app.add_plugins(SyncWorldPlugin{}, SyncComponentPlugin<Mirrored>{}, SyncComponentPlugin<Other>{});
  }

  World& main() { return app.world(); }
  // Copies the records into a vector, so they compare by value with an expected list and outlast
  // later changes to the resource.
  std::vector<EntityRecord> pending() {
    const auto records = main().resource<PendingSyncEntity>().records();
    return {records.begin(), records.end()};
  }
  // The pairing, then what component extraction does: copies into the twin, never removes.
  void extract() {
    // Pairing has to come first: the query below asks for the link, which a newly marked entity
    // receives in this call.
    kelvra_render::sync_world::entity_sync_system(main(), render);
    // Asking for the link as data leaves out main entities without a twin. The two components are
    // optional, so an entity with just one of them still matches and the missing one arrives as
    // null.
    kelvra_ecs::QueryState<
        std::tuple<RenderEntity, kelvra_ecs::Option<const Mirrored&>, kelvra_ecs::Option<const Other&>>>
        state(main());
    state.query(main()).for_each([&](Entity twin, const Mirrored* mirrored, const Other* other) {
      // A missing component is passed over, not taken off the twin. That is why a removal has to
      // be answered with a fresh twin: copying alone would leave the old value there for good.
      if (mirrored != nullptr) render.entity_mut(twin).insert(*mirrored);
      if (other != nullptr) render.entity_mut(twin).insert(*other);
    });
  }
  // Follows the link without a check, so `entity` must have been paired by an earlier `extract()`.
  Entity twin_of(Entity entity) { return main().get<RenderEntity>(entity)->entity; }
  // Finds twins by their back link, so a comparison with a one-element list proves both that the
  // twin exists and that no older one was left behind.
  std::vector<Entity> twins() {
    std::vector<Entity> out;
    kelvra_ecs::QueryState<Entity, kelvra_ecs::With<MainEntity>> state(render);
    state.query(render).for_each([&](Entity twin) { out.push_back(twin); });
    return out;
  }
};

// Spawning with `Mirrored` alone is enough: the marker comes along as a required component, and
// its arrival is what queues the `MarkerAdded` record.
TEST(SyncComponent, MirroredComponentBringsTheMarkerAndATwin) {
  Worlds worlds;
  const Entity entity = worlds.main().spawn(Mirrored{1}).id();
  EXPECT_NE(worlds.main().get<SyncToRenderWorld>(entity), nullptr);
  EXPECT_EQ(worlds.pending(), (std::vector<EntityRecord>{{Kind::MarkerAdded, entity}}));

  worlds.extract();
  const Entity twin = worlds.twin_of(entity);
  EXPECT_EQ(worlds.render.get<MainEntity>(twin)->entity, entity);
  ASSERT_NE(worlds.render.get<Mirrored>(twin), nullptr);
  EXPECT_EQ(*worlds.render.get<Mirrored>(twin), Mirrored{1});
}

// A twin that must lose one component is replaced as a whole. `Other{2}` therefore has to be
// copied again, and `Mirrored` shows up on the new twin only if it was put back before the step.
TEST(SyncComponent, RemovingTheComponentGivesAFreshTwinWithoutIt) {
  struct Case {
    std::string_view name;
    bool added_again;
  };
  for (const Case c : {Case{"removed", false}, Case{"removed and added again in the same frame", true}}) {
    SCOPED_TRACE(c.name);
    Worlds worlds;
    const Entity entity = worlds.main().spawn(std::make_tuple(Mirrored{1}, Other{2})).id();
    worlds.extract();
    const Entity old_twin = worlds.twin_of(entity);

    worlds.main().entity_mut(entity).remove<Mirrored>();
    if (c.added_again) worlds.main().entity_mut(entity).insert(Mirrored{3});
    // The list is the same in both cases: the removal queues one record, and putting the component
    // back queues nothing, because the marker never left the entity.
    EXPECT_EQ(worlds.pending(), (std::vector<EntityRecord>{{Kind::SyncedComponentRemoved, entity}}));
    EXPECT_NE(worlds.main().get<SyncToRenderWorld>(entity), nullptr) << "the marker stays";

    worlds.extract();
    // The old handle must be dead even if the new twin takes over its index, since the generation
    // is part of an `Entity`.
    EXPECT_FALSE(worlds.render.get_entity(old_twin).has_value());
    const Entity twin = worlds.twin_of(entity);
    EXPECT_NE(twin, old_twin);
    EXPECT_EQ(worlds.twins(), std::vector<Entity>{twin});
    ASSERT_NE(worlds.render.get<Other>(twin), nullptr);
    EXPECT_EQ(*worlds.render.get<Other>(twin), Other{2});
    const Mirrored* mirrored = worlds.render.get<Mirrored>(twin);
    // Turning both sides into optionals lets one comparison cover absence and value: empty after a
    // plain removal, 3 and not the earlier 1 after the component was put back.
    EXPECT_EQ(mirrored != nullptr ? std::optional(*mirrored) : std::nullopt,
              c.added_again ? std::optional(Mirrored{3}) : std::nullopt);
  }
}

TEST(SyncComponent, ReplacingTheValueQueuesNothing) {
  Worlds worlds;
  const Entity entity = worlds.main().spawn(Mirrored{1}).id();
  worlds.extract();
  // Inserting over a component that is present replaces its value and doesn't count as a removal,
  // so no record is needed. The twin would get the 2 from the plain copy in the next `extract()`.
  worlds.main().entity_mut(entity).insert(Mirrored{2});
  EXPECT_TRUE(worlds.pending().empty());
}

TEST(SyncComponent, AddedAndRemovedBeforeTheFirstStepPairsThenReplacesTheTwin) {
  Worlds worlds;
  const Entity entity = worlds.main().spawn_empty().id();
  // Two mirrored components arrive in one insertion but bring the marker once, so the list below
  // has a single `MarkerAdded`.
  worlds.main().entity_mut(entity).insert(std::make_tuple(Mirrored{1}, Other{2}));
  worlds.main().entity_mut(entity).remove<Mirrored>();
  EXPECT_EQ(worlds.pending(),
            (std::vector<EntityRecord>{{Kind::MarkerAdded, entity}, {Kind::SyncedComponentRemoved, entity}}));

  worlds.extract();
  EXPECT_NE(worlds.main().get<SyncToRenderWorld>(entity), nullptr);
  const Entity twin = worlds.twin_of(entity);
  // Within one step the first record creates a twin with generation 0 and the second one replaces
  // it. The freed index comes back with its generation raised by one, hence the 1.
  EXPECT_EQ(twin.generation.value, 1u) << "the first twin was replaced once";
  EXPECT_EQ(worlds.twins(), std::vector<Entity>{twin});
  EXPECT_EQ(worlds.render.get<Mirrored>(twin), nullptr);
  EXPECT_NE(worlds.render.get<Other>(twin), nullptr);
}

// Despawning runs the Remove observers before the removal hooks.
TEST(SyncComponent, DespawningQueuesARecordTheStepSkips) {
  Worlds worlds;
  const Entity entity = worlds.main().spawn(std::make_tuple(Mirrored{1}, Other{2})).id();
  worlds.extract();
  const Entity twin = worlds.twin_of(entity);
  worlds.main().despawn(entity);
  const std::vector<EntityRecord> queued = worlds.pending();
  ASSERT_EQ(queued.size(), 3u);
  // This record names the twin, because the main entity and its link no longer exist when the step
  // runs. The other two name the main entity, one for each mirrored component; the step finds no
  // such entity and has nothing to replace.
  EXPECT_EQ(queued[0], (EntityRecord{Kind::MarkerRemoved, twin}));
  EXPECT_EQ(queued[1], (EntityRecord{Kind::SyncedComponentRemoved, entity}));
  EXPECT_EQ(queued[2], (EntityRecord{Kind::SyncedComponentRemoved, entity}));

  worlds.extract();
  EXPECT_TRUE(worlds.twins().empty());
}

// The component type is part of the plugin's name. `Mirrored` and `Other` can thus be added to the
// same app, while a second plugin for `Mirrored` is refused as a duplicate.
TEST(SyncComponent, PluginIsUniquePerComponentAndAllShareOneHook) {
  Worlds worlds;
  EXPECT_EQ(SyncComponentPlugin<Mirrored>{}.name(),
            "kelvra_render::sync_component::SyncComponentPlugin<sync_component_test::Mirrored>");
  EXPECT_EQ(panic_text([&] { worlds.app.add_plugins(SyncComponentPlugin<Mirrored>{}); }),
            "Error adding plugin "
            "kelvra_render::sync_component::SyncComponentPlugin<sync_component_test::Mirrored>: "
            ": plugin was already added in application");

  // Both ids exist although nothing was spawned, since adding the plugins registers the
  // components. The hook is compared by address, which shows that one plain function serves both
  // types.
  for (const kelvra_ecs::ComponentId id :
       {*worlds.main().component_id<Mirrored>(), *worlds.main().component_id<Other>()}) {
    EXPECT_EQ(worlds.main().components().get_info(id)->hooks().on_remove(),
              &kelvra_render::sync_component::queue_synced_component_removed);
  }
  // Only the main world's registry knows the requirement and the hook.
  const kelvra_ecs::ComponentId in_render = worlds.render.register_component<Mirrored>();
  EXPECT_TRUE(worlds.render.components().get_info(in_render)->hooks().empty());
  EXPECT_TRUE(worlds.render.components().get_info(in_render)->required_components().empty());
}

// Has no hook or requirement of its own; the one obstacle to mirroring it is an entity that holds
// it by the time the plugin is added.
struct InUse {};
// Fills the `on_remove` slot that the plugin needs for its own hook. The body is empty because its
// presence alone causes the conflict.
struct OwnHook {
  static void on_remove(kelvra_ecs::DeferredWorld, kelvra_ecs::HookContext) {}
};
// Brings the marker by its own declaration, which makes the plugin's attempt to add the same
// requirement a duplicate registration.
struct RequiresMarker {
  static void register_required_components(kelvra_ecs::RequiredComponentsRegistrar& registrar) {
    registrar.require<SyncToRenderWorld>();
  }
};

TEST(SyncComponent, BuildStopsWhenTheComponentCannotBeMirrored) {
  struct Case {
    std::string_view name;
    std::function<void(kelvra_app::App&)> add;
    // Called after `add` has run, because the component ids in the expected text are known only
    // once the types are registered in that app's world.
    std::function<std::string(World&)> message;
  };
  const Case cases[] = {
      {"an entity holds it already",
       [](kelvra_app::App& app) {
         (void)app.world().spawn(InUse{});
         // The spawn above comes first, so an archetype containing `InUse` exists when the plugin
         // tries to add a requirement to it.
         app.add_plugins(SyncComponentPlugin<InUse>{});
       },
       [](World& world) {
         return fmt::format("called `Result::unwrap()` on an `Err` value: ArchetypeExists({})",
                            *world.component_id<InUse>());
       }},
      {"it requires the marker already",
       [](kelvra_app::App& app) { app.add_plugins(SyncComponentPlugin<RequiresMarker>{}); },
       [](World& world) {
         return fmt::format("called `Result::unwrap()` on an `Err` value: DuplicateRegistration({}, {})",
                            *world.component_id<RequiresMarker>(), *world.component_id<SyncToRenderWorld>());
       }},
      {"it has a removal hook of its own",
       [](kelvra_app::App& app) { app.add_plugins(SyncComponentPlugin<OwnHook>{}); },
       [](World&) { return std::string("Component already has an on_remove hook"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new app for each case keeps the registrations of one from reaching the next.
    kelvra_app::App app = kelvra_app::App::empty();
    app.add_plugins(SyncWorldPlugin{});
    const std::string text = panic_text([&] { c.add(app); });
    EXPECT_EQ(text, c.message(app.world()));
  }
}

// The hook finds no list while the work-off holds it, nor in a world without one.
TEST(SyncComponent, RemovalWithoutTheListStops) {
  // Both halves of the test must end in this text. The runs of blanks belong to the message and
  // are compared exactly.
  const std::string missing =
      "Requested resource Enable the debug feature to see the name does not exist in the `World`.\n"
      "                Did you forget to add it using `app.insert_resource` / `app.init_resource`?\n"
      "                Resources are also implicitly added via `app.add_message`,\n"
      "                and can be added by plugins.";

  Worlds worlds;
  (void)worlds.main().spawn(Mirrored{1});
  // An observer that reacts to the pairing by removing the mirrored component.
  worlds.main().add_observer(
      [](kelvra_ecs::On<kelvra_ecs::Add, RenderEntity> added, kelvra_ecs::Commands commands) {
        // The removal is issued as a command, yet it is applied while the step still holds the
        // list, so the panic comes out of `extract()`.
        commands.entity(added.entity()).remove<Mirrored>();
      });
  EXPECT_EQ(panic_text([&] { worlds.extract(); }), missing);
  EXPECT_TRUE(worlds.main().contains_resource<PendingSyncEntity>()) << "the list is put back";

  kelvra_app::App bare = kelvra_app::App::empty();
  bare.add_plugins(SyncComponentPlugin<Mirrored>{});
  // Spawning works here without the list: `SyncWorldPlugin` is absent, so no observer reacts to
  // the marker. The later removal runs the component's hook, and that one needs the list.
  const Entity lone = bare.world().spawn(Mirrored{1}).id();
  EXPECT_EQ(panic_text([&] { bare.world().entity_mut(lone).remove<Mirrored>(); }), missing);
}

}  // namespace sync_component_test
