// The scene plugin: what its build leaves in the app, its refusals, and the removal hooks of the
// two root components.

#include "kelvra_scene/components.hpp"
#include "kelvra_scene/scene_plugin.hpp"
#include "kelvra_scene/scene_spawner.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_asset/asset_plugin.hpp>
#include <kelvra_asset/assets.hpp>
#include <kelvra_asset/event.hpp>
#include <kelvra_asset/server.hpp>
#include <kelvra_ecs/hierarchy/hierarchy.hpp>
#include <kelvra_ecs/message/message.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_transform/transform.hpp>

#include <platform/testing/panic_text.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace scene_plugin_test {

using kelvra_asset::AssetEvent;
using kelvra_asset::AssetId;
using kelvra_asset::AssetLoadFailedEvent;
using kelvra_asset::Assets;
using kelvra_asset::Handle;
using kelvra_ecs::Entity;
using kelvra_ecs::Messages;
using kelvra_ecs::World;
using kelvra_scene::DynamicScene;
using kelvra_scene::DynamicSceneRoot;
using kelvra_scene::InstanceId;
using kelvra_scene::Scene;
using kelvra_scene::SceneInstance;
using kelvra_scene::SceneRoot;
using kelvra_scene::SceneSpawner;
using platform::testing::panic_text;

// Builds apps with the scene plugin and checks the resources it adds, the cases in which it
// panics, and how the spawner's records change when a root component goes away. The hook tests are
// typed and run once for SceneRoot and once for DynamicSceneRoot, with Kind naming the asset type
// and spawner map that belong to each. Their fixture stores an asset, spawns two holders and runs
// one update, which gives each holder the SceneInstance whose id the tests look up. This helper
// has to run before ScenePlugin is added, since that build needs the AssetServer.
void add_asset_plugins(kelvra_app::App& app) {
  app.add_plugins(kelvra_app::TaskPoolPlugin{}, kelvra_asset::AssetPlugin{});
}

TEST(ScenePlugin, BuildLeavesTheAssetTypesTheSpawnerAndTheirMessages) {
  kelvra_app::App app;
  add_asset_plugins(app);
  app.add_plugins(kelvra_scene::ScenePlugin{});
  // No update has run, so everything checked below must come from adding the plugins alone.
  const World& world = app.world();
  EXPECT_TRUE(world.contains_resource<Assets<Scene>>());
  EXPECT_TRUE(world.contains_resource<Assets<DynamicScene>>());
  EXPECT_TRUE(world.contains_resource<SceneSpawner>());
  EXPECT_TRUE(world.contains_resource<Messages<AssetEvent<Scene>>>());
  EXPECT_TRUE(world.contains_resource<Messages<AssetEvent<DynamicScene>>>());
  EXPECT_TRUE(world.contains_resource<Messages<AssetLoadFailedEvent<Scene>>>());
  EXPECT_TRUE(world.contains_resource<Messages<AssetLoadFailedEvent<DynamicScene>>>());
  EXPECT_EQ(kelvra_scene::ScenePlugin{}.name(), "kelvra_scene::ScenePlugin");
}

TEST(ScenePlugin, Refusals) {
  {
    kelvra_app::App app;
    app.add_plugins(kelvra_app::TaskPoolPlugin{});
    // Supplies the expected text: the plugin must panic just as a plain lookup of the absent
    // AssetServer does, so the wording is not repeated here.
    World empty;
    EXPECT_EQ(panic_text([&] { app.add_plugins(kelvra_scene::ScenePlugin{}); }),
              panic_text([&] { (void)empty.resource<kelvra_asset::AssetServer>(); }));
  }
  {
    kelvra_app::App app;
    add_asset_plugins(app);
    app.add_plugins(kelvra_scene::ScenePlugin{});
    EXPECT_THAT(panic_text([&] { app.add_plugins(kelvra_scene::ScenePlugin{}); }),
                ::testing::HasSubstr("kelvra_scene::ScenePlugin"));
  }
  {
    kelvra_app::App app;
    add_asset_plugins(app);
    // Spawning the root first puts SceneRoot into an archetype, after which its hooks can no
    // longer be set, and the build has to panic.
    app.world().spawn(SceneRoot{});
    EXPECT_EQ(panic_text([&] { app.add_plugins(kelvra_scene::ScenePlugin{}); }),
              "Components hooks cannot be modified if the component already exists in an archetype, use "
              "register_component if kelvra_scene::components::SceneRoot may already be in use");
  }
}

TEST(ScenePlugin, AnExistingSpawnerSurvivesTheBuild) {
  kelvra_app::App app;
  add_asset_plugins(app);
  SceneSpawner spawner;
  // One pending entry marks this spawner. If the build put a new one in its place, the count below
  // would be 0.
  spawner.pending_instance_despawns.push_back(InstanceId{platform::base::Uuid::from_u128(9)});
  app.world().insert_resource(std::move(spawner));
  app.add_plugins(kelvra_scene::ScenePlugin{});
  EXPECT_EQ(app.world().resource<SceneSpawner>().pending_instance_despawns.size(), 1u);
}

// Left without a definition, so a root type that has no specialization fails to compile.
template <class Root>
struct Kind;
template <>
struct Kind<SceneRoot> {
  using Asset = Scene;
  // Pointers to members, applied to a spawner with the .* operator, so one test body can reach
  // either map.
  static constexpr auto OWN = &SceneSpawner::scene_instances;
  static constexpr auto OTHER = &SceneSpawner::dynamic_scene_instances;
  using OtherAsset = DynamicScene;
};
template <>
struct Kind<DynamicSceneRoot> {
  using Asset = DynamicScene;
  // The same two maps as for SceneRoot, with their roles exchanged.
  static constexpr auto OWN = &SceneSpawner::dynamic_scene_instances;
  static constexpr auto OTHER = &SceneSpawner::scene_instances;
  using OtherAsset = Scene;
};

// Two holders of one asset (a scene of one entity), written; the other kind's map holds the same
// ids under an asset id of the same UUID, to see that a hook edits only its own map.
template <class Root>
class RootRemovalHook : public ::testing::Test {
 protected:
  using K = Kind<Root>;
  static constexpr platform::base::Uuid UUID = platform::base::Uuid::from_u128(0xa55e7);

  // The order matters: the asset is stored before the holders are spawned, and the update must
  // have run before id_of() can find a SceneInstance. The insert is checked with EXPECT because
  // fatal assertions cannot be used in a constructor.
  RootRemovalHook() {
    add_asset_plugins(app);
    app.add_plugins(kelvra_scene::ScenePlugin{});
    auto& assets = world().template resource_mut<Assets<typename K::Asset>>();
    EXPECT_TRUE(assets.insert(AssetId<typename K::Asset>(UUID), one_entity()));
    first = world().spawn(Root{Handle<typename K::Asset>(UUID)}).id();
    second = world().spawn(Root{Handle<typename K::Asset>(UUID)}).id();
    app.update();
    for (const Entity holder : {first, second}) {
      (spawner().*K::OTHER)[AssetId<typename K::OtherAsset>(UUID)].insert(id_of(holder));
    }
  }

  static typename K::Asset one_entity() {
    // Has to be if constexpr: the return type is one of the two asset types, and the branch for
    // the other would not compile.
    if constexpr (std::is_same_v<typename K::Asset, Scene>) {
      Scene scene;
      scene.world().spawn(kelvra_transform::Transform());
      return scene;
    } else {
      return DynamicScene();
    }
  }

  World& world() { return app.world(); }
  SceneSpawner& spawner() { return world().template resource_mut<SceneSpawner>(); }
  // Only valid for a holder that already has its SceneInstance; the pointer is dereferenced
  // unchecked.
  InstanceId id_of(Entity holder) { return world().template get<SceneInstance>(holder)->id; }
  // Uses at(), which does not create a missing entry, so a test that gets an empty set knows the
  // entry itself is still in the map.
  const SceneSpawner::InstanceSet& own_set() { return (spawner().*K::OWN).at(AssetId<typename K::Asset>(UUID)); }
  const SceneSpawner::InstanceSet& other_set() {
    return (spawner().*K::OTHER).at(AssetId<typename K::OtherAsset>(UUID));
  }
  // Reads the ticks from the world directly, without the mutable access that spawner() takes.
  kelvra_ecs::Tick spawner_changed() { return world().template get_resource_change_ticks<SceneSpawner>()->changed; }

  kelvra_app::App app;
  Entity first;
  Entity second;
};

using Roots = ::testing::Types<SceneRoot, DynamicSceneRoot>;
TYPED_TEST_SUITE(RootRemovalHook, Roots);

TYPED_TEST(RootRemovalHook, RemovingARootForgetsOnlyItsOwnInstanceInItsOwnMap) {
  // Ids and entities are copied before the removal, since the hook erases the instance record they
  // are read from. Members are reached through this because the fixture is a dependent base class.
  const InstanceId first_id = this->id_of(this->first);
  const InstanceId second_id = this->id_of(this->second);
  const std::vector<Entity> first_entities = [&] {
    std::vector<Entity> out;
    for (const auto& [scene_entity, entity] : this->spawner().instances.at(first_id).entities) out.push_back(entity);
    return out;
  }();

  this->world().entity_mut(this->first).template remove<TypeParam>();
  EXPECT_THAT(this->own_set(), ::testing::UnorderedElementsAre(second_id));
  // Both ids were also put into the other map, so a hook that edited the wrong map, or both, would
  // show up here.
  EXPECT_THAT(this->other_set(), ::testing::UnorderedElementsAre(first_id, second_id));
  EXPECT_FALSE(this->spawner().instances.contains(first_id));
  EXPECT_TRUE(this->spawner().instances.contains(second_id));
  // Forgetting an instance is not despawning it: its entities must still exist in the world.
  for (const Entity entity : first_entities) EXPECT_TRUE(this->world().entities().contains(entity));

  // Despawning the other holder runs the same hook; the set stays, empty.
  this->world().despawn(this->second);
  EXPECT_TRUE(this->own_set().empty());
  // The fixture made just two instances, so none is left after the second holder is gone.
  EXPECT_TRUE(this->spawner().instances.empty());
}

TYPED_TEST(RootRemovalHook, AHolderWithoutAnInstanceLeavesTheSpawnerUntouched) {
  // No update follows the spawn, so this holder has no instance when its root is removed.
  const Entity fresh = this->world().spawn(TypeParam{}).id();
  this->world().increment_change_tick();
  const kelvra_ecs::Tick before = this->spawner_changed();
  // Moves the world on to a later tick, so that a write to the spawner during the removal would
  // leave a value different from before.
  this->world().increment_change_tick();
  this->world().entity_mut(fresh).template remove<TypeParam>();
  EXPECT_EQ(this->spawner_changed(), before);
  EXPECT_EQ(this->spawner().instances.size(), 2u);
}

TYPED_TEST(RootRemovalHook, ReplacingARootRunsNoHook) {
  const InstanceId id = this->id_of(this->first);
  // Inserting over an existing root replaces its value without removing the component. The old
  // instance must stay recorded, and the set keeps both ids.
  this->world().entity_mut(this->first).insert(TypeParam{});
  EXPECT_TRUE(this->spawner().instances.contains(id));
  EXPECT_EQ(this->own_set().size(), 2u);
}

TYPED_TEST(RootRemovalHook, WithoutASpawnerRemovalDoesNothing) {
  // Takes the spawner away while both holders still have instances, so the hook runs with real ids
  // but no resource to edit.
  ASSERT_TRUE(this->world().template remove_resource<SceneSpawner>());
  this->world().entity_mut(this->first).template remove<TypeParam>();
  this->world().despawn(this->second);
  // Neither the removal nor the despawn may bring the spawner back.
  EXPECT_FALSE(this->world().template contains_resource<SceneSpawner>());
}

}  // namespace scene_plugin_test
