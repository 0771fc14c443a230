#include "kelvra_pbr/material/specialization_tracking.hpp"
#include "kelvra_pbr/reflect/standard_material.hpp"

#include "kelvra_pbr/material/plugin.hpp"
#include "kelvra_pbr/pbr_material/standard_material.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_asset/asset_app.hpp>
#include <kelvra_asset/asset_events.hpp>
#include <kelvra_asset/asset_plugin.hpp>
#include <kelvra_asset/assets.hpp>
#include <kelvra_ecs/message/message.hpp>
#include <kelvra_ecs/schedule/schedule_config.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_light/shadow_settings.hpp>
#include <kelvra_mesh/mesh.hpp>
#include <kelvra_mesh/mesh_plugin.hpp>
#include <kelvra_reflect/type/type_path.hpp>
#include <kelvra_render/render_resource/as_bind_group.hpp>
#include <kelvra_tasks/task_pool.hpp>

#include "../schedule_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <thread>
#include <tuple>
#include <vector>

namespace kelvra_pbr::material::specialization_tracking_test {

// A second material type tracked beside the standard one, as the decal material is.
struct DecalLikeMaterial {
  pbr_material::StandardMaterial base;
};

// A material the plugin accepts: its bind group is one uniform buffer.
struct TrackedMaterial {
  float roughness = 0.5F;
  [[nodiscard]] std::uint32_t bind_group_data() const { return 0; }
  static std::vector<platform::gpu::BindGroupLayoutEntry> layout_entries(
      const kelvra_render::renderer::RenderDevice&, bool) {
    return {{0, platform::gpu::ShaderStages::FRAGMENT, platform::gpu::BindingType::uniform_buffer(),
             std::nullopt}};
  }
  [[nodiscard]] platform::base::Expected<kelvra_render::render_resource::UnpreparedBindGroup,
                                         kelvra_render::render_resource::AsBindGroupError>
  unprepared_bind_group(const kelvra_render::render_resource::BindGroupLayout&,
                        const kelvra_render::renderer::RenderDevice&,
                        kelvra_render::render_resource::NoBindGroupParam&, bool) const {
    return kelvra_render::render_resource::UnpreparedBindGroup{};
  }
};

inline constexpr kelvra_reflect::NamedPath DECAL_LIKE_PATH =
    KELVRA_NAMED_PATH("kelvra_pbr::material::specialization_tracking_test", "DecalLikeMaterial");
inline constexpr kelvra_reflect::NamedPath TRACKED_PATH =
    KELVRA_NAMED_PATH("kelvra_pbr::material::specialization_tracking_test", "TrackedMaterial");

}  // namespace kelvra_pbr::material::specialization_tracking_test

template <>
struct kelvra_reflect::TypePath<kelvra_pbr::material::specialization_tracking_test::DecalLikeMaterial>
    : kelvra_reflect::NamedTypePath<kelvra_pbr::material::specialization_tracking_test::DECAL_LIKE_PATH> {};
template <>
struct kelvra_reflect::TypePath<kelvra_pbr::material::specialization_tracking_test::TrackedMaterial>
    : kelvra_reflect::NamedTypePath<kelvra_pbr::material::specialization_tracking_test::TRACKED_PATH> {};

namespace kelvra_pbr::material::specialization_tracking_test {

using kelvra_asset::AssetChanges;
using kelvra_asset::Assets;
using kelvra_asset::Handle;
using kelvra_ecs::Entity;
using kelvra_mesh::Mesh;
using kelvra_mesh::Mesh3d;
using mesh_material::MeshMaterial3d;
using pbr_material::StandardMaterial;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using ::testing::UnorderedElementsAreArray;

Mesh triangle_mesh() {
  return Mesh(platform::gpu::PrimitiveTopology::TriangleList, kelvra_asset::RenderAssetUsages());
}

kelvra_app::App asset_app() {
  kelvra_app::App app;
  app.add_plugins(kelvra_app::TaskPoolPlugin{}, kelvra_asset::AssetPlugin{});
  return app;
}

// The store of A, its event messages and its event system in `AssetEventSystems`, as the asset
// registration sets them up, without the asset server's load callbacks (which name A by its
// reflected type path).
template <class A>
void add_asset_store(kelvra_app::App& app) {
  app.world().insert_resource(Assets<A>());
  kelvra_ecs::MessageRegistry::register_message<kelvra_asset::AssetEvent<A>>(app.world());
  app.add_systems(kelvra_app::PostUpdate{},
                  kelvra_ecs::into_configs(kelvra_ecs::into_system<&kelvra_asset::asset_events<A>>())
                      .run_if(kelvra_ecs::into_system<&kelvra_asset::asset_events_condition<A>>())
                      .in_set(kelvra_asset::AssetEventSystems{}));
}

// Entities whose `Mesh3d` changed since the probe's last run; the probe runs in `Last`.
struct ChangedMeshes {
  std::vector<Entity> entities;
};

void probe_changed_meshes(kelvra_ecs::Query<Entity, kelvra_ecs::Changed<Mesh3d>> changed,
                          kelvra_ecs::ResMut<ChangedMeshes> seen) {
  seen.get_mut().entities.clear();
  changed.for_each([&](Entity entity) { seen.get_mut().entities.push_back(entity); });
}

// An app with the standard material, a decal-like material and meshes, whose `PostUpdate` runs
// both tracking systems of both material types after the asset events, the check on a pool of
// the parameter's thread count. The check runs after the marking here, so that each frame's answer
// is exact: unordered, a marking that runs after the check lists its entities once more in the
// next frame. Two tables of standard-material users share `shared`; `apart`
// uses `other`; `bare` has the material and no mesh; `decal` uses the decal-like material; `plain`
// has a mesh only.
class SpecializationTracking : public ::testing::TestWithParam<std::size_t> {
 protected:
  SpecializationTracking() {
    kelvra_asset::init_asset<Mesh>(app);
    add_asset_store<StandardMaterial>(app);
    kelvra_asset::init_asset<DecalLikeMaterial>(app);
    track<StandardMaterial>();
    track<DecalLikeMaterial>();
    app.world().init_resource<ChangedMeshes>();
    app.add_systems(kelvra_app::Last{}, kelvra_ecs::into_system<&probe_changed_meshes>());

    mesh = assets<Mesh>().add(triangle_mesh());
    shared = assets<StandardMaterial>().add(StandardMaterial{});
    other = assets<StandardMaterial>().add(StandardMaterial{});
    decal_material = assets<DecalLikeMaterial>().add(DecalLikeMaterial{});
    for (std::size_t i = 0; i < 120; ++i) {
      const Entity user =
          app.world().spawn(std::tuple{Mesh3d{mesh}, MeshMaterial3d<StandardMaterial>{shared}}).id();
      if (i % 2 == 1) app.world().entity_mut(user).insert(kelvra_light::NotShadowCaster{});
      users.push_back(user);
    }
    apart = app.world().spawn(std::tuple{Mesh3d{mesh}, MeshMaterial3d<StandardMaterial>{other}}).id();
    bare = app.world().spawn(MeshMaterial3d<StandardMaterial>{shared}).id();
    decal =
        app.world().spawn(std::tuple{Mesh3d{mesh}, MeshMaterial3d<DecalLikeMaterial>{decal_material}}).id();
    plain = app.world().spawn(Mesh3d{mesh}).id();
  }

  template <class M>
  void track() {
    app.world().init_resource<EntitiesNeedingSpecialization<M>>();
    const kelvra_tasks::TaskPool* on = &pool;
    app.add_systems(kelvra_app::PostUpdate{},
                    kelvra_ecs::group(
                        kelvra_ecs::into_configs(
                            kelvra_ecs::into_system<&mark_meshes_as_changed_if_their_materials_changed<M>>()),
                        kelvra_ecs::into_configs(kelvra_ecs::into_system(
                            [on](EntitiesNeedingSpecializationQuery<M> query,
                                 kelvra_ecs::Local<SpecializationEntityLists> lists,
                                 kelvra_ecs::ResMut<EntitiesNeedingSpecialization<M>> out) {
                              check_entities_needing_specialization_in<M>(*on, query, *lists, out.get_mut());
                            })))
                        .chain()
                        .after(kelvra_asset::AssetEventSystems{}));
  }

  template <class A>
  Assets<A>& assets() {
    return app.world().resource_mut<Assets<A>>();
  }
  template <class M>
  const std::vector<Entity>& listed() {
    return app.world().resource<EntitiesNeedingSpecialization<M>>().marked_entities;
  }
  const std::vector<Entity>& marked() { return app.world().resource<ChangedMeshes>().entities; }

  std::vector<Entity> users_and(std::initializer_list<Entity> more) const {
    std::vector<Entity> all = users;
    all.insert(all.end(), more);
    return all;
  }

  // The first frame lists and marks every entity, its components being new.
  void settle() {
    app.update();
    ASSERT_THAT(listed<StandardMaterial>(), UnorderedElementsAreArray(users_and({apart, bare})));
    ASSERT_THAT(listed<DecalLikeMaterial>(), UnorderedElementsAre(decal));
    app.update();
    ASSERT_THAT(listed<StandardMaterial>(), IsEmpty());
    ASSERT_THAT(marked(), IsEmpty());
  }

  kelvra_tasks::TaskPool pool = kelvra_tasks::TaskPoolBuilder().worker_count(GetParam()).build();
  kelvra_app::App app = asset_app();
  Handle<Mesh> mesh;
  Handle<StandardMaterial> shared;
  Handle<StandardMaterial> other;
  Handle<DecalLikeMaterial> decal_material;
  std::vector<Entity> users;
  Entity apart;
  Entity bare;
  Entity decal;
  Entity plain;
};

TEST_P(SpecializationTracking, AModifiedMaterialMarksItsMeshesAndListsItsEntitiesOnce) {
  settle();
  assets<StandardMaterial>().get_mut(shared)->perceptual_roughness = 0.25F;
  app.update();
  // `bare` has no mesh to mark but is listed; the list holds every entity once.
  EXPECT_THAT(marked(), UnorderedElementsAreArray(users));
  EXPECT_THAT(listed<StandardMaterial>(), UnorderedElementsAreArray(users_and({bare})));
  EXPECT_THAT(listed<DecalLikeMaterial>(), IsEmpty());
  // Marking leaves the value alone.
  EXPECT_EQ(app.world().entity(users[0]).get<Mesh3d>()->handle.id(), mesh.id());

  app.update();
  EXPECT_THAT(marked(), IsEmpty());
  EXPECT_THAT(listed<StandardMaterial>(), IsEmpty());
}

TEST_P(SpecializationTracking, ARemovedMaterialLosesItsTickAndMatchesNoLonger) {
  settle();
  // Modified, then removed, in one frame: the removal deletes the tick the edit recorded.
  assets<StandardMaterial>().get_mut(shared)->metallic = 1.0F;
  (void)assets<StandardMaterial>().remove(shared.id());
  app.update();
  const auto& changes = app.world().resource<AssetChanges<StandardMaterial>>();
  EXPECT_EQ(changes.get(shared.id()), nullptr);
  EXPECT_THAT(marked(), IsEmpty());
  EXPECT_THAT(listed<StandardMaterial>(), IsEmpty());
}

TEST_P(SpecializationTracking, ANewHandleToAnUnchangedMaterialMarksThroughTheComponentAlone) {
  settle();
  app.world().entity_mut(users[3]).insert(MeshMaterial3d<StandardMaterial>{other});
  app.update();
  EXPECT_THAT(marked(), UnorderedElementsAre(users[3]));
  EXPECT_THAT(listed<StandardMaterial>(), UnorderedElementsAre(users[3]));
}

TEST_P(SpecializationTracking, AModifiedMeshListsItsMaterialEntitiesWithoutMarking) {
  settle();
  (void)assets<Mesh>().get_mut(mesh);
  app.update();
  // Marking a mesh for its own asset is the mesh plugin's work, not added here.
  EXPECT_THAT(marked(), IsEmpty());
  EXPECT_THAT(listed<StandardMaterial>(), UnorderedElementsAreArray(users_and({apart})));
  EXPECT_THAT(listed<DecalLikeMaterial>(), UnorderedElementsAre(decal));
}

TEST_P(SpecializationTracking, ADecalLikeMaterialIsTrackedApart) {
  settle();
  const kelvra_ecs::Tick standard_newest =
      app.world().resource<AssetChanges<StandardMaterial>>().newest_change_tick;
  assets<DecalLikeMaterial>().get_mut(decal_material)->base.metallic = 1.0F;
  app.update();
  EXPECT_THAT(marked(), UnorderedElementsAre(decal));
  EXPECT_THAT(listed<DecalLikeMaterial>(), UnorderedElementsAre(decal));
  EXPECT_THAT(listed<StandardMaterial>(), IsEmpty());
  EXPECT_NE(app.world().resource<AssetChanges<DecalLikeMaterial>>().get(decal_material.id()), nullptr);
  EXPECT_EQ(app.world().resource<AssetChanges<StandardMaterial>>().newest_change_tick, standard_newest);
}

INSTANTIATE_TEST_SUITE_P(ComputeThreads, SpecializationTracking, ::testing::Values(1U, 8U));

TEST(SpecializationTrackingRecord, NoChangeRecordUntilAQueryFiltersOnIt) {
  kelvra_app::App app = asset_app();
  add_asset_store<StandardMaterial>(app);
  const Handle<StandardMaterial> material = app.world().resource_mut<Assets<StandardMaterial>>().add({});
  app.update();
  // The events are only forwarded.
  EXPECT_FALSE(app.world().contains_resource<AssetChanges<StandardMaterial>>());
  EXPECT_EQ(app.world().resource<kelvra_ecs::Messages<kelvra_asset::AssetEvent<StandardMaterial>>>().len(),
            1U);

  app.add_systems(
      kelvra_app::PostUpdate{},
      kelvra_ecs::into_system<&mark_meshes_as_changed_if_their_materials_changed<StandardMaterial>>());
  app.world().resource_mut<Assets<StandardMaterial>>().get_mut(material)->metallic = 1.0F;
  app.update();
  ASSERT_TRUE(app.world().contains_resource<AssetChanges<StandardMaterial>>());
  EXPECT_NE(app.world().resource<AssetChanges<StandardMaterial>>().get(material.id()), nullptr);
}

TEST(SpecializationTrackingLists, DrainingAppendsEveryThreadsListAndEmptiesIt) {
  SpecializationEntityLists lists;
  kelvra_ecs::World world;
  const Entity a = world.spawn_empty().id();
  const Entity b = world.spawn_empty().id();
  const Entity c = world.spawn_empty().id();
  lists.borrow_local_mut()->push_back(a);
  std::thread([&] { lists.borrow_local_mut()->assign({b, c}); }).join();
  std::vector<Entity> out{c};
  drain_specialization_entity_lists(lists, out);
  // Slot order: this thread's list first, after what `out` held.
  EXPECT_EQ(out, (std::vector<Entity>{c, a, b, c}));
  std::size_t left = 0;
  lists.for_each([&](const std::vector<Entity>& list) { left += list.size(); });
  EXPECT_EQ(left, 0U);
}

// The plugin's own systems, on the compute pool, in a frame with the mesh plugin.
TEST(SpecializationTrackingPlugin, MaterialPluginTracksItsMaterialInPostUpdate) {
  kelvra_app::App app = asset_app();
  app.add_plugins(kelvra_mesh::MeshPlugin{}, MaterialPlugin<TrackedMaterial>(false, false));
  using schedule_support::contains;
  using schedule_support::system_of;
  const auto post_update = schedule_support::systems_in(app.world(), kelvra_app::PostUpdate{});
  EXPECT_TRUE(contains(post_update,
                       system_of<&mark_meshes_as_changed_if_their_materials_changed<TrackedMaterial>>()));
  EXPECT_TRUE(contains(post_update, system_of<&check_entities_needing_specialization<TrackedMaterial>>()));

  const Handle<TrackedMaterial> material = app.world().resource_mut<Assets<TrackedMaterial>>().add({});
  const Handle<Mesh> mesh = app.world().resource_mut<Assets<Mesh>>().add(triangle_mesh());
  const Entity user =
      app.world().spawn(std::tuple{Mesh3d{mesh}, MeshMaterial3d<TrackedMaterial>{material}}).id();
  (void)app.world().spawn(Mesh3d{mesh});
  app.world().init_resource<ChangedMeshes>();
  app.add_systems(kelvra_app::Last{}, kelvra_ecs::into_system<&probe_changed_meshes>());
  // The new entity is listed in the first frame, and again in the second when the marking ran after
  // the check; by the third the frame is quiet.
  for (int frame = 0; frame < 3; ++frame) app.update();
  ASSERT_THAT(app.world().resource<EntitiesNeedingSpecialization<TrackedMaterial>>().marked_entities, IsEmpty());

  // An edit is seen in the frame it is published.
  app.world().resource_mut<Assets<TrackedMaterial>>().get_mut(material)->roughness = 0.1F;
  app.update();
  EXPECT_THAT(app.world().resource<EntitiesNeedingSpecialization<TrackedMaterial>>().marked_entities,
              UnorderedElementsAre(user));
  EXPECT_THAT(app.world().resource<ChangedMeshes>().entities, UnorderedElementsAre(user));
}

}  // namespace kelvra_pbr::material::specialization_tracking_test
