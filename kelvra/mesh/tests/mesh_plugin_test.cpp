/*
 * Checks that a Modified event for a mesh asset becomes a change mark on the Mesh3d components
 * holding it, and that MeshPlugin registers the resources and type data for mesh assets. The
 * fixture tests work on a bare world: they write events into the queue by hand, run the marking
 * system and return what a probe listed after it. The MeshPlugin tests build an App instead, and
 * the last of them lets edits of stored assets drive the marking. Both styles first spend a frame
 * on freshly spawned components, since those count as changed too.
 */
#include "kelvra_mesh/mesh_plugin.hpp"

#include "kelvra_mesh/mesh.hpp"
#include "kelvra_mesh/skinning.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_asset/asset_changed.hpp>
#include <kelvra_asset/asset_plugin.hpp>
#include <kelvra_asset/assets.hpp>
#include <kelvra_asset/event.hpp>
#include <kelvra_asset/reflect/reflect_asset.hpp>
#include <kelvra_ecs/message/message.hpp>
#include <kelvra_ecs/message/message_param.hpp>
#include <kelvra_ecs/query/query_filter.hpp>
#include <kelvra_ecs/reflect/app_type_registry.hpp>
#include <kelvra_ecs/schedule/executor.hpp>
#include <kelvra_ecs/schedule/schedule.hpp>
#include <kelvra_ecs/schedule/schedule_config.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <platform/testing/panic_text.hpp>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace kelvra_mesh {
namespace mesh_plugin_test {

using kelvra_asset::AssetEvent;
using kelvra_asset::AssetEventKind;
using kelvra_asset::AssetId;
using kelvra_asset::Handle;
using kelvra_ecs::Entity;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// The mesh has no attributes or indices. The marking tests tell meshes apart by asset id, and each
// add() of such a mesh yields its own id.
Mesh triangles() {
  return Mesh(platform::gpu::PrimitiveTopology::TriangleList, kelvra_asset::RenderAssetUsages());
}

// A world with the mesh event queue, the marking system and, after it, a probe that lists the
// entities whose Mesh3d (or Mesh2d) changed since the probe last ran. Three entities share `shared`,
// one draws `other`, one holds the default handle and one draws `shared` in 2D.
class MarkMeshes : public ::testing::Test {
 protected:
  MarkMeshes() {
    // The queue has to exist before the first run_frame(), because the marking system fails
    // validation without it.
    kelvra_ecs::MessageRegistry::register_message<AssetEvent<Mesh>>(world);
    schedule.set_executor_kind(kelvra_ecs::ExecutorKind::SingleThreaded);
    schedule.add_systems(kelvra_ecs::into_system<&mark_3d_meshes_as_changed_if_their_assets_changed>());
    schedule.add_systems(
        kelvra_ecs::into_configs(
            kelvra_ecs::into_system(
                [this](kelvra_ecs::Query<Entity, kelvra_ecs::Changed<Mesh3d>> changed,
                       kelvra_ecs::Query<Entity, kelvra_ecs::Changed<Mesh2d>> changed_2d) {
                  changed.for_each([this](Entity entity) { marked.push_back(entity); });
                  // Both lists go into one vector, so a wrongly marked 2D entity would appear as
                  // an extra element and fail the unordered match. No entity here carries both
                  // components, so none can be listed twice by this pair of loops.
                  changed_2d.for_each([this](Entity entity) { marked.push_back(entity); });
                }))
            .after(kelvra_ecs::into_system<&mark_3d_meshes_as_changed_if_their_assets_changed>()));
    for (Entity& entity : sharing) entity = world.spawn(Mesh3d{shared}).id();
    apart = world.spawn(Mesh3d{other}).id();
    by_default = world.spawn(Mesh3d{}).id();
    flat = world.spawn(Mesh2d{shared}).id();
    // The first frame sees every component as new.
    run_frame();
  }

  // Plays one frame: queues the events, runs the schedule and clears the world's trackers. No step
  // here asks the queue to drop old events, so a quiet following frame also shows that the marking
  // system does not act twice on what it has read.
  std::vector<Entity> run_frame(std::vector<AssetEvent<Mesh>> events = {}) {
    auto& queue = world.resource_mut<kelvra_ecs::Messages<AssetEvent<Mesh>>>();
    for (const AssetEvent<Mesh>& event : events) queue.write(event);
    // Emptied before the run, so the result holds this frame's marks alone. The return value is a
    // copy, which lets a test keep one frame's list while it runs the next.
    marked.clear();
    schedule.run(world);
    world.clear_trackers();
    return marked;
  }

  // Must stay declared before the two handles, whose initializers call add() on it; members are
  // initialized in declaration order. It is a plain member and not a resource of the world, so the
  // marking has just event ids and component handles to go by.
  kelvra_asset::Assets<Mesh> meshes;
  Handle<Mesh> shared = meshes.add(triangles());
  Handle<Mesh> other = meshes.add(triangles());
  kelvra_ecs::World world;
  kelvra_ecs::Schedule schedule{kelvra_app::PostUpdate{}};
  Entity sharing[3];
  Entity apart;
  Entity by_default;
  Entity flat;
  std::vector<Entity> marked;
};

TEST_F(MarkMeshes, OneModifiedMeshMarksEveryEntityDrawingItInThreeDOnly) {
  EXPECT_THAT(run_frame({{AssetEventKind::Modified, shared.id()}}),
              UnorderedElementsAre(sharing[0], sharing[1], sharing[2]));
  // The handle and the value are untouched.
  EXPECT_EQ(world.entity(sharing[0]).get<Mesh3d>()->handle.strong(), shared.strong());
}

TEST_F(MarkMeshes, TwoModifiedEventsMarkOnceAndAreNotSeenAgain) {
  const std::vector<Entity> first =
      run_frame({{AssetEventKind::Modified, shared.id()}, {AssetEventKind::Modified, shared.id()}});
  EXPECT_THAT(first, UnorderedElementsAre(sharing[0], sharing[1], sharing[2]));
  // The change tick is compared as well as the probe's list, so a repeated mark would show on the
  // component itself and not just through the Changed filter.
  const auto tick = world.entity(sharing[0]).get_change_ticks<Mesh3d>()->changed;
  EXPECT_THAT(run_frame(), IsEmpty());
  EXPECT_EQ(world.entity(sharing[0]).get_change_ticks<Mesh3d>()->changed, tick);
}

TEST_F(MarkMeshes, EventsOfTheOtherKindsMarkNothing) {
  for (const AssetEventKind kind : {AssetEventKind::Added, AssetEventKind::Removed, AssetEventKind::Unused,
                                    AssetEventKind::LoadedWithDependencies}) {
    SCOPED_TRACE(static_cast<int>(kind));
    // Both ids belong to handles that entities really hold, the shared mesh and the default one.
    // Nothing being marked is therefore due to the event kind and not to an id that matches no
    // entity.
    EXPECT_THAT(run_frame({{kind, shared.id()}, {kind, AssetId<Mesh>()}}), IsEmpty());
  }
}

TEST_F(MarkMeshes, TheDefaultHandleIsMarkedByAnEventForItsUuidId) {
  // The fixture adds no mesh under this id, yet the entity is marked: a match between the event's
  // id and the handle's id is enough.
  EXPECT_THAT(run_frame({{AssetEventKind::Modified, AssetId<Mesh>()}}), UnorderedElementsAre(by_default));
}

TEST_F(MarkMeshes, AFrameWithoutEventsLeavesChangedQuiet) {
  const auto tick = world.entity(apart).get_change_ticks<Mesh3d>()->changed;
  for (int frame = 0; frame < 3; ++frame) EXPECT_THAT(run_frame(), IsEmpty());
  EXPECT_EQ(world.entity(apart).get_change_ticks<Mesh3d>()->changed, tick);
}

TEST_F(MarkMeshes, ManyModifiedMeshesMarkExactlyTheirEntities) {
  // More ids than the few compared one by one: the set lookup gives the same answer.
  std::vector<AssetEvent<Mesh>> events;
  // Keeps the six handles alive, so their ids go on belonging to stored meshes that no entity
  // draws.
  std::vector<Handle<Mesh>> unused;
  for (int i = 0; i < 6; ++i) {
    unused.push_back(meshes.add(triangles()));
    events.push_back({AssetEventKind::Modified, unused.back().id()});
  }
  // With this one there are seven Modified ids, of which one is drawn. The Removed event that
  // follows names a mesh drawn by three entities, so they would show up if the kind were ignored
  // once many ids are collected.
  events.push_back({AssetEventKind::Modified, other.id()});
  events.push_back({AssetEventKind::Removed, shared.id()});
  EXPECT_THAT(run_frame(events), UnorderedElementsAre(apart));
}

TEST(MarkMeshesSystem, WithoutTheMeshQueueFailsValidation) {
  kelvra_ecs::World world;
  auto system = kelvra_ecs::into_system<&mark_3d_meshes_as_changed_if_their_assets_changed>();
  // The system is run directly, without a schedule, so the test has to initialize it first and can
  // then inspect the returned error.
  system.initialize(world);
  const auto result = system.run(world);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().is_failed());
  EXPECT_NE(result.error().to_string().find("Message not initialized"), std::string::npos)
      << result.error().to_string();
}

kelvra_app::App mesh_app() {
  kelvra_app::App app;
  // The asset plugin comes before MeshPlugin because the latter panics during its build when the
  // asset resources are absent.
  app.add_plugins(kelvra_app::TaskPoolPlugin{}, kelvra_asset::AssetPlugin{}, MeshPlugin{});
  return app;
}

TEST(MeshPlugin, IsNamedUniqueAndRefusedASecondTime) {
  EXPECT_EQ(MeshPlugin{}.name(), "kelvra_mesh::MeshPlugin");
  EXPECT_TRUE(MeshPlugin{}.is_unique());
  kelvra_app::App app = mesh_app();
  // This call hands the refusal back as a result, so the test can read the name of the rejected
  // plugin.
  const auto again = app.add_boxed_plugin(std::make_unique<MeshPlugin>());
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().plugin_name, "kelvra_mesh::MeshPlugin");
}

TEST(MeshPlugin, RegistersBothAssetTypesAndTheMeshReflection) {
  kelvra_app::App app = mesh_app();
  const kelvra_ecs::World& world = app.world();
  EXPECT_TRUE(world.contains_resource<kelvra_asset::Assets<Mesh>>());
  EXPECT_TRUE(world.contains_resource<kelvra_asset::Assets<SkinnedMeshInverseBindposes>>());
  EXPECT_TRUE(world.contains_resource<kelvra_ecs::Messages<AssetEvent<Mesh>>>());
  EXPECT_TRUE(world.contains_resource<kelvra_ecs::Messages<kelvra_asset::AssetLoadFailedEvent<Mesh>>>());
  EXPECT_TRUE(world.contains_resource<kelvra_ecs::Messages<AssetEvent<SkinnedMeshInverseBindposes>>>());
  EXPECT_TRUE(world.contains_resource<
              kelvra_ecs::Messages<kelvra_asset::AssetLoadFailedEvent<SkinnedMeshInverseBindposes>>>());

  const auto registry = world.resource<kelvra_ecs::reflect::AppTypeRegistry>().read();
  using kelvra_reflect::type_id_of;
  EXPECT_NE(registry->get_type_data<kelvra_asset::ReflectAsset>(type_id_of<Mesh>()), nullptr);
  EXPECT_NE(registry->get_type_data<kelvra_asset::ReflectHandle>(type_id_of<Handle<Mesh>>()), nullptr);
  // Shows that the handle type itself is registered. The null result below then means that the
  // type data is absent, not that the type is unknown.
  EXPECT_NE(registry->get(type_id_of<Handle<SkinnedMeshInverseBindposes>>()), nullptr);
  // Only the mesh gets asset type data.
  EXPECT_EQ(
      registry->get_type_data<kelvra_asset::ReflectHandle>(type_id_of<Handle<SkinnedMeshInverseBindposes>>()),
      nullptr);
}

TEST(MeshPlugin, WithoutTheAssetPluginStopsAtBuild) {
  kelvra_app::App app;
  const std::string text = platform::testing::panic_text([&] { app.add_plugins(MeshPlugin{}); });
  EXPECT_TRUE(text.starts_with("Requested resource ")) << text;
  EXPECT_NE(text.find("does not exist in the `World`"), std::string::npos) << text;
  // The failed build must not leave a mesh collection behind in the world.
  EXPECT_FALSE(app.world().contains_resource<kelvra_asset::Assets<Mesh>>());
}

// In a whole frame an edited mesh reaches the Mesh3d filters of later systems, through the
// marking and through the asset-change filter alike.
TEST(MeshPlugin, AnEditedMeshMarksItsEntitiesInTheSameFrame) {
  kelvra_app::App app = mesh_app();
  struct Seen {
    std::vector<Entity> changed;
    std::vector<Entity> asset_changed;
    std::vector<Entity> skin_changed;
  };
  // Shared between the test and the probe lambda, which the app keeps for as long as the system
  // exists. The probe resets it on each run, so it describes the latest update only.
  auto seen = std::make_shared<Seen>();
  app.add_systems(
      kelvra_app::Last{},
      kelvra_ecs::into_system(
          [seen](kelvra_ecs::Query<Entity, kelvra_ecs::Changed<Mesh3d>> changed,
                 kelvra_ecs::Query<Entity, kelvra_asset::AssetChanged<Mesh3d>> asset_changed,
                 kelvra_ecs::Query<Entity, kelvra_asset::AssetChanged<SkinnedMesh>> skin_changed) {
            *seen = Seen{};
            changed.for_each([&](Entity entity) { seen->changed.push_back(entity); });
            asset_changed.for_each([&](Entity entity) { seen->asset_changed.push_back(entity); });
            skin_changed.for_each([&](Entity entity) { seen->skin_changed.push_back(entity); });
          }));
  // The change record exists once the filtering system is set up, in the first frame.
  app.update();
  auto& meshes = app.world().resource_mut<kelvra_asset::Assets<Mesh>>();
  const Handle<Mesh> edited = meshes.add(triangles());
  const Handle<Mesh> kept = meshes.add(triangles());
  const Entity a = app.world().spawn(Mesh3d{edited}).id();
  const Entity b = app.world().spawn(Mesh3d{edited}).id();
  const Entity c = app.world().spawn(Mesh3d{kept}).id();
  auto& skins = app.world().resource_mut<kelvra_asset::Assets<SkinnedMeshInverseBindposes>>();
  const Handle<SkinnedMeshInverseBindposes> skin = skins.add(SkinnedMeshInverseBindposes());
  // This entity has no Mesh3d, so it can appear in the skin list but in neither of the mesh lists.
  const Entity skinned = app.world().spawn(SkinnedMesh{skin, {}}).id();
  app.update();
  EXPECT_THAT(seen->skin_changed, UnorderedElementsAre(skinned));
  EXPECT_THAT(seen->changed, UnorderedElementsAre(a, b, c));
  EXPECT_THAT(seen->asset_changed, UnorderedElementsAre(a, b, c));
  // An update without edits separates the marks caused by spawning from those the later edit
  // causes.
  app.update();
  EXPECT_THAT(seen->changed, IsEmpty());
  EXPECT_THAT(seen->asset_changed, IsEmpty());

  // Asking for mutable access is the whole edit: no field is written, yet the mesh counts as
  // modified. Entity c draws the other mesh and must stay out of both lists.
  ASSERT_NE(app.world().resource_mut<kelvra_asset::Assets<Mesh>>().get_mut(edited), nullptr);
  app.update();
  EXPECT_THAT(seen->changed, UnorderedElementsAre(a, b));
  EXPECT_THAT(seen->asset_changed, UnorderedElementsAre(a, b));
  EXPECT_THAT(seen->skin_changed, IsEmpty());

  // The skin filter looks at the inverse-bind-pose asset, and the marking leaves Mesh3d alone.
  ASSERT_NE(app.world().resource_mut<kelvra_asset::Assets<SkinnedMeshInverseBindposes>>().get_mut(skin),
            nullptr);
  app.update();
  EXPECT_THAT(seen->skin_changed, UnorderedElementsAre(skinned));
  EXPECT_THAT(seen->changed, IsEmpty());
}

}  // namespace mesh_plugin_test
}  // namespace kelvra_mesh
