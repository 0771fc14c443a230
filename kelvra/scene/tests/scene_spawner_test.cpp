// The scene spawner and its systems on a real app: waiting requests, independent instances, the
// stop on a write error, rewrites after asset changes (and their suppression), the order and
// target of the ready events, and parents that go away.

#include "kelvra_scene/components.hpp"
#include "kelvra_scene/scene_plugin.hpp"
#include "kelvra_scene/scene_spawner.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_asset/asset_plugin.hpp>
#include <kelvra_asset/assets.hpp>
#include <kelvra_ecs/entity/name.hpp>
#include <kelvra_ecs/hierarchy/hierarchy.hpp>
#include <kelvra_ecs/observer/observer_component.hpp>
#include <kelvra_ecs/observer/on.hpp>
#include <kelvra_ecs/reflect/app_type_registry.hpp>
#include <kelvra_ecs/schedule/schedule_config.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_ecs/reflect/name.hpp>
#include <kelvra_transform/transform.hpp>
#include <kelvra_transform/transform_reflect.hpp>

#include <platform/log/log.hpp>
#include <platform/testing/panic_text.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

namespace scene_spawner_test {

using kelvra_asset::AssetId;
using kelvra_asset::Assets;
using kelvra_asset::Handle;
using kelvra_ecs::ChildOf;
using kelvra_ecs::Children;
using kelvra_ecs::Entity;
using kelvra_ecs::Name;
using kelvra_ecs::World;
using kelvra_scene::DynamicEntity;
using kelvra_scene::DynamicScene;
using kelvra_scene::DynamicSceneRoot;
using kelvra_scene::InstanceId;
using kelvra_scene::Scene;
using kelvra_scene::SceneInstance;
using kelvra_scene::SceneInstanceReady;
using kelvra_scene::SceneRoot;
using kelvra_scene::SceneSpawner;
using kelvra_scene::scene_spawner::PendingSpawn;
using kelvra_transform::Transform;

// Registered for reflection without component data: a scene holding it cannot be written.
struct Unwritable {
  // The default matters to the tests only in that a value exists; what makes a write fail is the
  // type's missing component data, not this number.
  kelvra_reflect::i32 value = 0;
};
// The path given here is what the spawn error reports, so the expected error in the write failure
// test must spell `scene_spawner_test::Unwritable` exactly.
KELVRA_REFLECT_STRUCT(Unwritable, KELVRA_NAMED_PATH("scene_spawner_test", "Unwritable"),
                      kelvra_reflect::Traits::Default, field("value", &Unwritable::value))

// A scene world of a root named `root` with `children` children, each with a transform.
Scene tree_scene(int children, const std::string& root = "root") {
  // The result holds `children` + 1 entities: tree_scene(2) gives "root", "root child 0" and "root
  // child 1". Tests count instance entities from this, so adding an entity here changes their
  // expected sizes.
  Scene scene;
  World& world = scene.world();
  const Entity top = world.spawn(std::tuple{Transform(), Name(root)}).id();
  for (int i = 0; i < children; ++i) {
    // Just the top entity lacks ChildOf, so it alone is attached to a holder when the scene is
    // spawned. The numbered children stay one level further down.
    world.spawn(std::tuple{Transform(), Name(root + " child " + std::to_string(i)), ChildOf(top)});
  }
  return scene;
}

// A dynamic scene of one entity named `name`.
DynamicScene named_dynamic_scene(const std::string& name) {
  DynamicScene scene;
  // Index 1 is an id inside the scene, not an entity of the app's world; the write gives it a
  // world entity of its own.
  DynamicEntity entity{Entity::from_index(1), {}};
  // Name comes along as a reflected component because child_names() identifies a written scene by
  // the name of its root.
  entity.components.push_back(kelvra_reflect::partial_reflect_box(Name(name)));
  entity.components.push_back(kelvra_reflect::partial_reflect_box(Transform()));
  scene.entities.push_back(std::move(entity));
  return scene;
}

// Gives entities a total order. entities_of() sorts with it and std::set_intersection must be
// called with the same order, otherwise its result is meaningless.
bool by_bits(Entity a, Entity b) { return a.to_u64() < b.to_u64(); }

// Builds a fixed asset id, so a handle can exist before any asset is stored under it. Different
// small values give different ids, and a test can later insert the asset under the id that a
// request already waits for.
platform::base::Uuid uuid(unsigned value) { return platform::base::Uuid::from_u128(0x5ce0000 + value); }

// Runs a real app with the task pool, asset and scene plugins. Tests set up holders and assets,
// call app.update() once per frame, and then compare the ready events collected by the observer
// with the spawner's own tables.
class SceneSpawnerApp : public ::testing::Test {
 protected:
  SceneSpawnerApp() {
    app.add_plugins(kelvra_app::TaskPoolPlugin{}, kelvra_asset::AssetPlugin{}, kelvra_scene::ScenePlugin{});
    // The observer stores a copy of each event through `this`, in the order they are triggered.
    // Nothing clears the list between frames, so counts run from the start of a test unless it
    // clears `readies` itself.
    world().add_observer([this](kelvra_ecs::On<SceneInstanceReady> ready) { readies.push_back(*ready); });
  }

  World& world() { return app.world(); }
  Assets<Scene>& scenes() { return world().resource_mut<Assets<Scene>>(); }
  Assets<DynamicScene>& dynamic_scenes() { return world().resource_mut<Assets<DynamicScene>>(); }
  // This hands out the spawner that lives in the world, so tests can read its queues and tables or
  // call its steps directly, outside a frame.
  SceneSpawner& spawner() { return world().resource_mut<SceneSpawner>(); }

  // The ids of the readies seen so far, in order.
  std::vector<InstanceId> ready_ids() const {
    std::vector<InstanceId> ids;
    for (const SceneInstanceReady& ready : readies) ids.push_back(ready.instance_id);
    return ids;
  }
  // Dereferences the component without a check, so the holder must already have its SceneInstance.
  // In these tests that means at least one update after the root was spawned.
  InstanceId instance_of(Entity holder) { return world().get<SceneInstance>(holder)->id; }
  // The world entities of a registered instance.
  std::vector<Entity> entities_of(InstanceId id) {
    std::vector<Entity> out;
    // Takes the world side of the scene-to-world map. The id must be registered, since the lookup
    // uses at(); tests for removed instances therefore collect the entities before the removal.
    for (const auto& [scene_entity, world_entity] : spawner().instances.at(id).entities) out.push_back(world_entity);
    // Sorting makes two results comparable with ==, whatever order the map is walked in. The
    // rewrite tests rely on this to tell the same entities from new ones.
    std::sort(out.begin(), out.end(), by_bits);
    return out;
  }
  bool alive(Entity entity) { return world().entities().contains(entity); }
  // The children of `holder` named as the scene named them.
  std::vector<std::string> child_names(Entity holder) {
    std::vector<std::string> names;
    // A holder without a Children component yields an empty list, which tests use to mean that
    // nothing is attached. Each child that is found must have a Name, because that pointer is not
    // checked.
    if (const Children* children = world().get<Children>(holder)) {
      for (const Entity child : *children) names.emplace_back(world().get<Name>(child)->as_str());
    }
    return names;
  }

  kelvra_app::App app;
  std::vector<SceneInstanceReady> readies;
};

TEST_F(SceneSpawnerApp, ARequestWaitsForItsAssetWithItsIdAndPlace) {
  const Handle<Scene> first(uuid(1));
  const Handle<Scene> second(uuid(2));
  // Neither of the first two handles has an asset behind it, while the third is stored before the
  // first frame. Two frames then show that the waiting requests neither block the third nor get
  // dropped.
  const Entity waiting_first = world().spawn(SceneRoot{first}).id();
  const Entity waiting_second = world().spawn(SceneRoot{second}).id();
  const Entity stored = world().spawn(SceneRoot{scenes().add(tree_scene(1))}).id();
  app.update();
  app.update();

  ASSERT_EQ(ready_ids(), std::vector<InstanceId>{instance_of(stored)});
  const std::vector<PendingSpawn<Scene>>& pending = spawner().pending_scene_spawns;
  ASSERT_EQ(pending.size(), 2u);
  // The id in the queue equals the one already on the holder, so an instance is identified before
  // its asset exists. The queue also keeps the order in which the holders were spawned.
  EXPECT_EQ(pending[0].id, instance_of(waiting_first));
  EXPECT_EQ(pending[1].id, instance_of(waiting_second));

  // The later of the two waiting assets arrives first. Its request must be served while the
  // earlier one stays queued, so the queue is not strictly first in, first out.
  ASSERT_TRUE(scenes().insert(second.id(), tree_scene(0, "late")));
  app.update();
  EXPECT_EQ(ready_ids().back(), instance_of(waiting_second));
  EXPECT_THAT(child_names(waiting_second), ::testing::ElementsAre("late"));
  ASSERT_EQ(spawner().pending_scene_spawns.size(), 1u);
  EXPECT_EQ(spawner().pending_scene_spawns[0].id, instance_of(waiting_first));
}

TEST_F(SceneSpawnerApp, TwoSpawnsOfOneAssetAreIndependentInstances) {
  const Handle<Scene> scene = scenes().add(tree_scene(2));
  const Entity a = world().spawn(SceneRoot{scene}).id();
  const Entity b = world().spawn(SceneRoot{scene}).id();
  app.update();

  const std::vector<Entity> of_a = entities_of(instance_of(a));
  const std::vector<Entity> of_b = entities_of(instance_of(b));
  // A scene with two children has three entities, and each instance must own three of its own.
  EXPECT_EQ(of_a.size(), 3u);
  std::vector<Entity> shared;
  std::set_intersection(of_a.begin(), of_a.end(), of_b.begin(), of_b.end(), std::back_inserter(shared), by_bits);
  EXPECT_TRUE(shared.empty());
  // The spawner also keeps a set of instance ids per asset, and both spawns must be in it: a
  // rewrite after an asset change has to reach both.
  EXPECT_THAT(spawner().scene_instances.at(scene.id()),
              ::testing::UnorderedElementsAre(instance_of(a), instance_of(b)));
  // The holder's direct children are the scene's roots. The two numbered entities hang below
  // "root" and so do not appear here.
  EXPECT_THAT(child_names(a), ::testing::ElementsAre("root"));
  EXPECT_THAT(child_names(b), ::testing::ElementsAre("root"));
}

TEST_F(SceneSpawnerApp, AWriteErrorIsLoggedAndTheOtherRequestsGoOn) {
  // Registers the type but no component data for it. Without this line the write would end in a
  // different error, one about a type that is not registered at all.
  world().resource<kelvra_ecs::reflect::AppTypeRegistry>().write()->register_type<Unwritable>();
  DynamicScene bad;
  bad.entities.push_back(DynamicEntity{Entity::from_index(1), {}});
  // The good component comes before the bad one on the same entity, so the write has already begun
  // when it fails. This gives the spawner something to remove.
  bad.entities[0].components.push_back(kelvra_reflect::partial_reflect_box(Name("written first")));
  bad.entities[0].components.push_back(kelvra_reflect::partial_reflect_box(Unwritable{}));
  const Handle<DynamicScene> bad_handle = dynamic_scenes().add(std::move(bad));
  const Handle<Scene> good = scenes().add(tree_scene(0));
  const Entity holder = world().spawn_empty().id();
  const kelvra_scene::SceneSpawnError unwritable =
      kelvra_scene::SceneSpawnError::UnregisteredComponent("scene_spawner_test::Unwritable");

  SceneSpawner& queued = spawner();
  // The failing request is queued first, so the other two succeeding shows that the run went on
  // past the error. All three share one holder, which makes the surviving children easy to
  // compare.
  const InstanceId failed = queued.queue_dynamic_scene_spawn(bad_handle, holder);
  queued.queue_dynamic_scene_spawn(dynamic_scenes().add(named_dynamic_scene("after")), holder);
  queued.queue_scene_spawn(good, holder);
  std::vector<platform::log::Record> records;
  {
    // Capturing is limited to this block, so the list holds just the records of the direct call
    // and not those of the later app.update().
    const platform::log::CaptureLogs capture;
    const auto written = queued.spawn_queued_scenes(world());
    // The error is returned as well as logged: the remaining requests are still handled, and the
    // caller gets the failure afterwards.
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), unwritable);
    records = capture.records();
  }
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, platform::log::Level::Error);
  EXPECT_EQ(records[0].message, "a scene instance could not be written: " + unwritable.to_string());
  // Every request was taken; the failed one is registered without entities (what it wrote is gone)
  // and is not reported ready.
  EXPECT_TRUE(queued.pending_dynamic_scene_spawns.empty());
  EXPECT_TRUE(queued.pending_scene_spawns.empty());
  EXPECT_EQ(queued.instances.size(), 3u);
  EXPECT_TRUE(queued.instances.at(failed).entities.empty());
  // The failed instance remains listed under its asset, next to its empty entry in `instances`.
  EXPECT_EQ(queued.dynamic_scene_instances.at(bad_handle.id()).size(), 1u);
  EXPECT_EQ(queued.ready_instances.size(), 2u);
  // "after" comes from the dynamic scene and "root" from the plain one. The name "written first"
  // must not show up, which proves that the half-written entity is no longer attached.
  EXPECT_THAT(child_names(holder), ::testing::UnorderedElementsAre("after", "root"));

  // Through the spawn systems the same error is logged and the frame goes on.
  const Entity root = world().spawn(DynamicSceneRoot{bad_handle}).id();
  // panic_text() returns the text "<no panic>" when the callable ends normally, so comparing with
  // that string checks that the frame ran through.
  EXPECT_EQ(platform::testing::panic_text([&] { app.update(); }), "<no panic>");
  EXPECT_TRUE(spawner().instances.at(instance_of(root)).entities.empty());
  // A holder whose scene could not be written gets no Children component at all, though it does
  // carry a SceneInstance, as the line above reads its id.
  EXPECT_EQ(world().get<Children>(root), nullptr);
}

// An asset modified `runs` spawner runs after its added event was read: the count of rewrites.
class Suppression : public SceneSpawnerApp, public ::testing::WithParamInterface<int> {};

TEST_P(Suppression, ModifiedEventsSoonAfterAnAddedOneRewriteNothing) {
  const int runs = GetParam();
  const Handle<Scene> scene = scenes().add(tree_scene(1));
  const Entity holder = world().spawn(SceneRoot{scene}).id();
  const Entity other = world().spawn(SceneRoot{scene}).id();
  app.update();  // written; the added event goes out in this frame's PostUpdate
  const std::vector<Entity> first = entities_of(instance_of(holder));
  // The first frame has already run, so this adds `runs` - 1 more. For `runs` = 1 the loop does
  // nothing and the asset is modified straight after the first write.
  for (int i = 1; i < runs; ++i) app.update();
  (void)scenes().get_mut(scene.id());  // a modified event, read by the run after the next
  app.update();
  app.update();

  // The added event is read in frame 2 and the modified one in frame `runs` + 2, which puts them
  // `runs` frames apart. With 3 the events are read in frames 2 and 5 and nothing is rewritten;
  // with 4 they are read in frames 2 and 6 and both instances are.
  const bool rewritten = runs >= 4;
  ASSERT_EQ(readies.size(), rewritten ? 4u : 2u);
  if (rewritten) {
    const std::vector<InstanceId> ids = ready_ids();
    // The first two events belong to the initial writes and are skipped. The rest must name both
    // holders' instances, in either order.
    EXPECT_THAT(std::vector<InstanceId>(ids.begin() + 2, ids.end()),
                ::testing::UnorderedElementsAre(instance_of(holder), instance_of(other)));
  }
  const std::vector<Entity> now = entities_of(instance_of(holder));
  // One comparison covers both cases: a suppressed change leaves the very same entities, while a
  // rewrite must give a different set.
  EXPECT_EQ(now == first, !rewritten);
  if (rewritten) {
    for (const Entity old : first) EXPECT_FALSE(alive(old));
  }
  EXPECT_THAT(child_names(holder), ::testing::ElementsAre("root"));
}

// The values 3 and 4 sit on the two sides of the limit; 1 and 6 lie further away on each side. If
// the limit changes, `rewritten` above and this list must move together.
INSTANTIATE_TEST_SUITE_P(RunsAfterAdded, Suppression, ::testing::Values(1, 2, 3, 4, 6));

TEST_F(SceneSpawnerApp, ARewriteReplacesEveryEntityUnderTheSameParentAndId) {
  const Handle<Scene> scene = scenes().add(tree_scene(2));
  const Entity holder = world().spawn(SceneRoot{scene}).id();
  // Five frames take the instance past the span in which a modified event is ignored. With fewer
  // than four the change below would rewrite nothing.
  for (int i = 0; i < 5; ++i) app.update();
  const InstanceId id = instance_of(holder);
  const std::vector<Entity> before = entities_of(id);

  *scenes().get_mut(scene.id()) = tree_scene(1, "changed");
  // This frame sends out the modified event and the next one acts on it, so both updates are
  // needed.
  app.update();
  app.update();

  // The same id appears twice, once for the first write and once for the rewrite. The instance
  // keeps its identity even though its entities are replaced.
  EXPECT_EQ(ready_ids(), (std::vector<InstanceId>{id, id}));
  EXPECT_EQ(readies.back().entity, holder);
  for (const Entity old : before) EXPECT_FALSE(alive(old));
  // Three entities are replaced by two: the new root and its single child.
  EXPECT_EQ(entities_of(id).size(), 2u);
  EXPECT_THAT(child_names(holder), ::testing::ElementsAre("changed"));
}

TEST_F(SceneSpawnerApp, WithoutAParentTheRootsStayTopLevelAndThePlaceholderHearsOfIt) {
  const Handle<Scene> scene = scenes().add(tree_scene(1));
  const InstanceId id = InstanceId::make();
  // The request goes into the queue by hand because no holder exists here: its parent is
  // std::nullopt.
  spawner().pending_scene_spawns.push_back(PendingSpawn<Scene>{scene, id, std::nullopt});
  app.update();

  ASSERT_EQ(readies.size(), 1u);
  EXPECT_EQ(readies[0].instance_id, id);
  EXPECT_EQ(readies[0].entity, kelvra_ecs::PLACEHOLDER);
  EXPECT_EQ(fmt::format("{}", readies[0].entity), "PLACEHOLDER");
  int top_level = 0;
  // The scene's child keeps its ChildOf link to the scene root, so of the two entities just the
  // root counts as top level.
  for (const Entity entity : entities_of(id)) top_level += world().get<ChildOf>(entity) == nullptr ? 1 : 0;
  EXPECT_EQ(top_level, 1);
}

TEST_F(SceneSpawnerApp, AHolderWithBothRootsGetsNothing) {
  const Entity holder =
      world().spawn(std::tuple{SceneRoot{scenes().add(tree_scene(0))}, DynamicSceneRoot{}}).id();
  app.update();
  EXPECT_EQ(world().get<SceneInstance>(holder), nullptr);
  EXPECT_TRUE(spawner().instances.empty());
  EXPECT_TRUE(readies.empty());
}

TEST_F(SceneSpawnerApp, ARootAddedInUpdateIsAnnouncedBeforePostUpdate) {
  const Handle<Scene> scene = scenes().add(tree_scene(1));
  // The system below keeps a reference to this local vector, so no frame may run once the test
  // body has ended.
  std::vector<std::size_t> seen_in_post_update;
  app.add_systems(kelvra_app::Update{}, kelvra_ecs::into_system([scene, done = false](kelvra_ecs::Commands commands) mutable {
                    // The flag lets the system spawn a single holder however many frames run.
                    if (!done) commands.spawn(SceneRoot{scene});
                    done = true;
                  }));
  app.add_systems(kelvra_app::PostUpdate{}, kelvra_ecs::into_system([&] { seen_in_post_update.push_back(readies.size()); }));
  app.update();
  // One frame adds one entry. Its value of 1 means that the event had already been observed when
  // PostUpdate ran in the frame that created the holder; 0 would mean it came later.
  EXPECT_EQ(seen_in_post_update, std::vector<std::size_t>{1});
}

TEST_F(SceneSpawnerApp, ReadyEventsComeInTheOrderOfTheRun) {
  // One instance of each kind, written long ago, then rewritten in the run that also spawns two new
  // ones.
  const Handle<Scene> old_scene = scenes().add(tree_scene(0));
  const Handle<DynamicScene> old_dynamic = dynamic_scenes().add(named_dynamic_scene("old"));
  const Entity scene_holder = world().spawn(SceneRoot{old_scene}).id();
  const Entity dynamic_holder = world().spawn(DynamicSceneRoot{old_dynamic}).id();
  // Both instances must be past the limit for ignored modified events, or the rewrites would be
  // missing from the order checked below.
  for (int i = 0; i < 5; ++i) app.update();
  readies.clear();

  (void)scenes().get_mut(old_scene.id());
  (void)dynamic_scenes().get_mut(old_dynamic.id());
  app.update();  // the modified events go out
  // The new holders are spawned after the frame that sends the events. The next run therefore
  // meets new requests and rewrites together.
  const Entity new_scene_holder = world().spawn(SceneRoot{scenes().add(tree_scene(0))}).id();
  const Entity new_dynamic_holder = world().spawn(DynamicSceneRoot{dynamic_scenes().add(named_dynamic_scene("new"))}).id();
  app.update();

  // The order follows the steps of the run, not the order of the spawns: new dynamic scenes, new
  // scenes, then rewritten scenes and rewritten dynamic scenes. Here the scene holder was spawned
  // before the dynamic one, yet it is announced second.
  EXPECT_EQ(ready_ids(), (std::vector<InstanceId>{instance_of(new_dynamic_holder), instance_of(new_scene_holder),
                                                  instance_of(scene_holder), instance_of(dynamic_holder)}));
  EXPECT_THAT(child_names(dynamic_holder), ::testing::ElementsAre("old"));
  EXPECT_THAT(child_names(new_dynamic_holder), ::testing::ElementsAre("new"));
}

TEST_F(SceneSpawnerApp, ChangingARootReplacesItsInstance) {
  const Handle<Scene> first = scenes().add(tree_scene(0, "first"));
  const Entity holder = world().spawn(SceneRoot{first}).id();
  app.update();
  const InstanceId old_id = instance_of(holder);
  const std::vector<Entity> old_entities = entities_of(old_id);

  // The new asset is not stored yet: the old instance goes all the same.
  const Handle<Scene> second(uuid(7));
  // Changing the handle in place on the same holder must be enough; the root component is neither
  // removed nor inserted again.
  world().get_mut<SceneRoot>(holder)->handle = second;
  app.update();
  // Unlike a rewrite after an asset change, a changed root gets a new id, and the old id leaves
  // the table.
  EXPECT_NE(instance_of(holder), old_id);
  EXPECT_FALSE(spawner().instances.contains(old_id));
  for (const Entity old : old_entities) EXPECT_FALSE(alive(old));
  EXPECT_TRUE(child_names(holder).empty());

  ASSERT_TRUE(scenes().insert(second.id(), tree_scene(0, "second")));
  app.update();
  EXPECT_EQ(ready_ids().back(), instance_of(holder));
  EXPECT_THAT(child_names(holder), ::testing::ElementsAre("second"));
}

TEST_F(SceneSpawnerApp, AHolderDespawnedWhileItsAssetLoadsIsForgotten) {
  const Handle<Scene> missing(uuid(3));
  const Entity holder = world().spawn(SceneRoot{missing}).id();
  app.update();
  ASSERT_EQ(spawner().pending_scene_spawns.size(), 1u);
  world().despawn(holder);
  // The asset is stored only after the holder is gone. A request still in the queue would now have
  // all it needs, so the empty tables show that it was really dropped.
  ASSERT_TRUE(scenes().insert(missing.id(), tree_scene(0)));
  app.update();
  EXPECT_TRUE(spawner().pending_scene_spawns.empty());
  EXPECT_TRUE(spawner().instances.empty());
  EXPECT_TRUE(readies.empty());
}

TEST_F(SceneSpawnerApp, DespawningAnInstanceSkipsEntitiesAlreadyGone) {
  const Handle<Scene> scene = scenes().add(tree_scene(2));
  const Entity holder = world().spawn(SceneRoot{scene}).id();
  app.update();
  const InstanceId id = instance_of(holder);
  const std::vector<Entity> entities = entities_of(id);
  // This takes all three instance entities away before the spawner is asked to, so the call below
  // meets nothing but dead ids.
  world().despawn(world().get<Children>(holder)->sources()[0]);  // the scene's root and its children

  spawner().despawn_instance_sync(world(), id);
  EXPECT_FALSE(spawner().instances.contains(id));
  for (const Entity entity : entities) EXPECT_FALSE(alive(entity));
  // The holder is not part of the instance, so it survives the removal.
  EXPECT_TRUE(alive(holder));
  EXPECT_TRUE(spawner().scene_instances.at(scene.id()).contains(id));  // the sets are left alone
  EXPECT_TRUE(spawner().despawn_queued_scenes(world()));
}

TEST_F(SceneSpawnerApp, AnUnregisteredInstanceKeepsItsEntitiesAndIsNoLongerRewritten) {
  const Handle<Scene> scene = scenes().add(tree_scene(1));
  const Entity holder = world().spawn(SceneRoot{scene}).id();
  for (int i = 0; i < 5; ++i) app.update();
  const InstanceId id = instance_of(holder);
  const std::vector<Entity> entities = entities_of(id);
  // After this the spawner no longer knows the instance. The change below comes late enough that a
  // registered one would have been rewritten.
  spawner().unregister_instance(id);
  (void)scenes().get_mut(scene.id());
  app.update();
  app.update();
  for (const Entity entity : entities) EXPECT_TRUE(alive(entity));
  // The single event is that of the first write.
  EXPECT_EQ(readies.size(), 1u);
}

// A root holder that is itself an entity of an outer instance, despawned by the spawner in the run
// in which its own scene is written: the inner request ends without a write, and a rewrite of an
// instance whose holder the spawner despawned ends the instance.
TEST_F(SceneSpawnerApp, AParentGoneWhenRootsAreAttachedIsLeftAlone) {
  const Handle<Scene> inner = scenes().add(tree_scene(0, "inner"));
  const Entity gone = world().spawn_empty().id();
  world().despawn(gone);
  SceneSpawner& direct = spawner();
  // The parent id was valid once but is dead by now. The request has to end as a success without
  // writing, registering an instance or queueing a ready event.
  direct.pending_scene_spawns.push_back(PendingSpawn<Scene>{inner, InstanceId::make(), gone});
  ASSERT_TRUE(direct.spawn_queued_scenes(world()));
  EXPECT_TRUE(direct.instances.empty());
  EXPECT_TRUE(direct.ready_instances.empty());
  EXPECT_FALSE(alive(gone));

  const Entity holder = world().spawn(SceneRoot{inner}).id();
  for (int i = 0; i < 5; ++i) app.update();
  const InstanceId id = instance_of(holder);
  const std::vector<Entity> entities = entities_of(id);
  // Despawned as the spawner would: its removal hook cannot reach the spawner.
  world().resource_scope<SceneSpawner>([&](World& scope, SceneSpawner&) { scope.despawn(holder); });
  // The instance is still registered although its holder is gone. This is the state the next call
  // must cope with, so it is checked first.
  ASSERT_TRUE(spawner().instances.contains(id));
  // The changed asset id is passed in directly, so no asset event or frame is needed. The call
  // succeeds and drops the instance instead of writing its scene again without a parent.
  ASSERT_TRUE(spawner().update_spawned_scenes(world(), {inner.id()}));
  EXPECT_FALSE(spawner().instances.contains(id));
  EXPECT_TRUE(spawner().ready_instances.empty());
  for (const Entity entity : entities) EXPECT_FALSE(alive(entity));
}

}  // namespace scene_spawner_test

namespace scene_spawner_test {

// A scene whose entity holds a root of another scene: the written holder asks for its own
// instance in the next frame, under itself.
TEST_F(SceneSpawnerApp, ARootInsideAScenePullsInItsOwnScene) {
  const Handle<Scene> inner = scenes().add(tree_scene(0, "inner"));
  Scene outer = tree_scene(0, "outer");
  // The outer scene now has two roots, "outer" and "nested holder", and both become children of
  // the holder.
  outer.world().spawn(std::tuple{SceneRoot{inner}, Name("nested holder")});
  const Entity holder = world().spawn(SceneRoot{scenes().add(std::move(outer))}).id();
  app.update();
  app.update();

  ASSERT_EQ(readies.size(), 2u);
  // The first event is the outer scene's and the second the inner one's. Its `entity` is the
  // holder that was written by the first frame.
  const Entity nested = readies[1].entity;
  EXPECT_EQ(world().get<Name>(nested)->as_str(), "nested holder");
  EXPECT_EQ(world().get<ChildOf>(nested)->parent(), holder);
  EXPECT_THAT(child_names(nested), ::testing::ElementsAre("inner"));
}

}  // namespace scene_spawner_test
