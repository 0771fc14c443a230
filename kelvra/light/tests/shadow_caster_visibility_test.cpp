/*
 * Checks which casters each light lists, and which entities become visible, when the two
 * visibility checks run inside a real schedule. A fixture holds the world, the schedule, a task
 * pool and one view; each test spawns lights and meshes, calls run(), and reads the lists and
 * flags back from the components. The systems reach the pool through a file-level pointer that the
 * fixture sets and clears. The fixture tests repeat with one worker and with four, so results are
 * sorted before comparison wherever more than one entity is expected. The last test exercises the
 * list trimming alone, without a world.
 */
#include "kelvra_light/shadow_caster_visibility.hpp"

#include <kelvra_app/main_schedule.hpp>
#include <kelvra_ecs/schedule/executor.hpp>
#include <kelvra_ecs/schedule/schedule.hpp>
#include <kelvra_ecs/schedule/schedule_config.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_tasks/task_pool.hpp>
#include <kelvra_transform/transform.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <tuple>
#include <vector>

namespace kelvra_light {
namespace {

using kelvra_camera::primitives::Aabb;
using kelvra_camera::primitives::CascadesFrusta;
using kelvra_camera::primitives::CubemapFrusta;
using kelvra_camera::primitives::Frustum;
using kelvra_camera::primitives::HalfSpace;
using kelvra_camera::visibility::CascadesVisibleEntities;
using kelvra_camera::visibility::CubemapVisibleEntities;
using kelvra_camera::visibility::InheritedVisibility;
using kelvra_camera::visibility::NoFrustumCulling;
using kelvra_camera::visibility::PreviousVisibleEntities;
using kelvra_camera::visibility::RenderLayers;
using kelvra_camera::visibility::ViewVisibility;
using kelvra_camera::visibility::VisibilityRange;
using kelvra_camera::visibility::VisibleEntityRanges;
using kelvra_camera::visibility::VisibleMeshEntities;
using kelvra_ecs::Entity;
using kelvra_ecs::World;
using kelvra_transform::GlobalTransform;
using vecmath::Vec3;
using vecmath::Vec4;

// The pool the systems under test run their batches on.
const kelvra_tasks::TaskPool* test_pool = nullptr;

// Handles point and spot lights in one pass. A missing ranges resource arrives as a null pointer,
// which is a different case from a resource that is present but empty. The local state belongs to
// the system and carries over from one run to the next.
void point_system(ViewClusterableObjectsQuery views, PointCasterLightsQuery points, SpotCasterLightsQuery spots,
                  LocalCasterQuery casters, std::optional<kelvra_ecs::Res<VisibleEntityRanges>> ranges,
                  kelvra_ecs::ResMut<PreviousVisibleEntities> previous, kelvra_ecs::Local<LocalCasterState> state) {
  (void)check_point_light_mesh_visibility_in(*test_pool, views, points, spots, casters,
                                             ranges ? &ranges->get() : nullptr, previous.get_mut(), *state);
}

// Passes the same pool and the same optional ranges to the check for directional lights. Both
// scratch lists are system locals, so they persist between runs.
void directional_system(kelvra_ecs::Commands commands, DirectionalCasterLightsQuery lights,
                        DirectionalCasterQuery casters, std::optional<kelvra_ecs::Res<VisibleEntityRanges>> ranges,
                        kelvra_ecs::Local<DeferredVisibleLists> deferred,
                        kelvra_ecs::Local<CascadeCasterLists> cascade_lists) {
  check_dir_light_mesh_visibility_in(*test_pool, commands, lights, casters, ranges ? &ranges->get() : nullptr,
                                     *deferred, *cascade_lists);
}

// A frustum of the axis-aligned box [lo, hi]; half-space 4 is the face at hi.z, the "near" one.
Frustum box_frustum(Vec3 lo, Vec3 hi) {
  // Each plane keeps its inward normal in xyz and its offset in w, and a point is inside when
  // normal · p + w is positive. With hi.z = -1, half-space 4 is (0, 0, -1, -1): z = -4 gives 3,
  // inside, and z = 0 gives -1, outside. The slot order matters, because a test that skips the
  // near plane skips slot 4.
  Frustum f;
  f.half_spaces[0].normal_d = Vec4(1, 0, 0, -lo.x);
  f.half_spaces[1].normal_d = Vec4(-1, 0, 0, hi.x);
  f.half_spaces[2].normal_d = Vec4(0, 1, 0, -lo.y);
  f.half_spaces[3].normal_d = Vec4(0, -1, 0, hi.y);
  f.half_spaces[4].normal_d = Vec4(0, 0, -1, hi.z);
  f.half_spaces[5].normal_d = Vec4(0, 0, 1, -lo.z);
  return f;
}

class CasterVisibility : public ::testing::TestWithParam<std::size_t> {
 protected:
  World world;
  // The test parameter is the number of workers, so the same assertions run against different ways
  // of splitting the work.
  kelvra_tasks::TaskPool pool = kelvra_tasks::TaskPoolBuilder{}.worker_count(GetParam()).build();
  kelvra_ecs::Schedule schedule{kelvra_app::PostUpdate{}};
  Entity view;

  CasterVisibility() {
    // Must be set before the first run(), as both systems dereference the pointer without a check.
    test_pool = &pool;
    world.insert_resource(PreviousVisibleEntities{});
    // The two systems run one after the other, so the pool is the only source of parallel work. No
    // order between them is declared, and the tests do not depend on one.
    schedule.set_executor_kind(kelvra_ecs::ExecutorKind::SingleThreaded);
    schedule.add_systems(kelvra_ecs::into_system<&point_system>());
    schedule.add_systems(kelvra_ecs::into_system<&directional_system>());
    // The view starts with no lights. The point and spot check works from the lights that views
    // name, so a lamp has to be added to this list to be handled.
    view = world.spawn(cluster::VisibleClusterableObjects{}).id();
  }
  // The pool is a member and is destroyed with the fixture, so the pointer must not outlast it.
  ~CasterVisibility() override { test_pool = nullptr; }

  void run() {
    // Gives each run its own change tick. Without this, the tests that compare ticks before and
    // after a run could not tell a fresh write from an older one.
    world.increment_change_tick();
    schedule.run(world);
  }

  // A unit cube mesh centred at `at`.
  Entity mesh(Vec3 at, bool visible = false) {
    // The box holds half extents, so 0.5 gives an edge of 1: a mesh at z = -4 spans -4.5 to -3.5.
    // `visible` sets the starting flag, for tests of a mesh that something else has already
    // marked.
    return world
        .spawn(std::tuple{kelvra_mesh::Mesh3d{}, Aabb{{0, 0, 0}, {0.5F, 0.5F, 0.5F}}, GlobalTransform::from_xyz(at.x, at.y, at.z),
                          InheritedVisibility{true}, ViewVisibility{visible}})
        .id();
  }

  // A shadow-casting point light at `at` whose six faces are `face` (so every face sees the same).
  Entity point_light(Vec3 at, float range, Frustum face) {
    PointLight light;
    light.shadows_enabled = true;
    light.range = range;
    CubemapFrusta frusta;
    // The faces are set by hand and need not match the light's position or range. The schedule has
    // no system that recomputes them, so they stay as given.
    frusta.frusta.fill(face);
    const Entity e = world.spawn(std::tuple{light, GlobalTransform::from_xyz(at.x, at.y, at.z), frusta}).id();
    // Registers the lamp with the fixture's view; without this step its lists would not be
    // updated.
    world.get_mut<cluster::VisibleClusterableObjects>(view)->entities.push_back(e);
    return e;
  }

  Entity directional_light(std::vector<Frustum> cascades, bool shadows = true) {
    DirectionalLight light;
    light.shadows_enabled = shadows;
    CascadesFrusta frusta;
    // Cascades are stored per view, so the light has frusta for the fixture's view only. A view
    // spawned later by a test has no entry here.
    frusta.frusta.emplace(view, std::move(cascades));
    return world.spawn(std::tuple{light, frusta, ViewVisibility{true}}).id();
  }

  // Returns a sorted copy, since the order in which batches add entities is not part of the
  // contract. The light must already have its lists.
  std::vector<Entity> face(Entity light, std::size_t i) {
    std::vector<Entity> out = world.get<CubemapVisibleEntities>(light)->data[i].entities;
    std::sort(out.begin(), out.end(), [](Entity a, Entity b) { return a.to_u64() < b.to_u64(); });
    return out;
  }
  std::vector<Entity> cascade(Entity light, std::size_t i) {
    // at() throws if the light has no entry for the view, but the index is unchecked, so i must be
    // below the number of cascades.
    std::vector<Entity> out = world.get<CascadesVisibleEntities>(light)->entities.at(view)[i].entities;
    std::sort(out.begin(), out.end(), [](Entity a, Entity b) { return a.to_u64() < b.to_u64(); });
    return out;
  }
  bool visible(Entity e) { return world.get<ViewVisibility>(e)->get(); }
};

// Uses the same ordering as face() and cascade(), so an expected list can be compared with their
// results directly.
std::vector<Entity> sorted(std::vector<Entity> list) {
  std::sort(list.begin(), list.end(), [](Entity a, Entity b) { return a.to_u64() < b.to_u64(); });
  return list;
}

TEST_P(CasterVisibility, PointPassTestsRangeSphereAndBothPlanes) {
  // Faces cover z in [-10, -1]: the face at z = -1 is the near plane.
  const Entity light = point_light({0, 0, 0}, 8.0F, box_frustum({-10, -10, -10}, {10, 10, -1}));
  const Entity inside = mesh({0, 0, -4});
  // Spans z from -9.5 to -8.5, inside the faces, but its nearest point is 8.5 from the light and
  // the range is 8.
  const Entity beyond_range = mesh({0, 0, -9});        // in the faces, outside the sphere
  const Entity before_near = mesh({0, 0, 0});          // wholly on the near side of z = -1
  // At its far side, z = -1, the plane value is exactly 0, and contact alone does not count as
  // inside.
  const Entity touching_near = mesh({0, 0, -0.5F});    // its face lies on z = -1: outside
  // With no box there is nothing to cull by, so the mesh is listed in every face.
  const Entity no_box = world.spawn(std::tuple{kelvra_mesh::Mesh3d{}, InheritedVisibility{true}, ViewVisibility{}}).id();
  // Lies at z = 50, outside both the sphere and the faces, and is listed only because
  // NoFrustumCulling turns those tests off.
  const Entity unculled = world.spawn(std::tuple{kelvra_mesh::Mesh3d{}, Aabb{{0, 0, 0}, {0.5F, 0.5F, 0.5F}},
                                                 GlobalTransform::from_xyz(0, 0, 50), InheritedVisibility{true},
                                                 ViewVisibility{}, NoFrustumCulling{}})
                               .id();
  // Culling is switched off here so that the layer is the only thing that can exclude it. The
  // light has no layers of its own, and layer 2 is not shared with it.
  const Entity other_layer = world.spawn(std::tuple{kelvra_mesh::Mesh3d{}, GlobalTransform(), InheritedVisibility{true},
                                                    ViewVisibility{}, RenderLayers::layer(2), NoFrustumCulling{}})
                                 .id();
  // This mesh and the hidden one below have no box, like no_box above, so each differs from a
  // listed mesh in one respect alone: the marker here, the inherited visibility there.
  const Entity not_caster = world.spawn(std::tuple{kelvra_mesh::Mesh3d{}, InheritedVisibility{true}, ViewVisibility{},
                                                   NotShadowCaster{}})
                                .id();
  const Entity hidden = world.spawn(std::tuple{kelvra_mesh::Mesh3d{}, InheritedVisibility{false}, ViewVisibility{}}).id();
  // Its centre lies exactly the range plus its half extent away: the sphere test is strict.
  const Entity touching_sphere = mesh({0, 0, -8.5F});
  // Puts the mesh in the previous set so that the final check can see the pass take out an entity
  // it found visible.
  world.resource_mut<PreviousVisibleEntities>().entities.insert(inside);
  run();
  const std::vector<Entity> expected = sorted({inside, no_box, unculled});
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(face(light, i), expected) << i;
  for (const Entity e : {inside, no_box, unculled}) EXPECT_TRUE(visible(e));
  for (const Entity e : {beyond_range, before_near, touching_near, other_layer, not_caster, hidden, touching_sphere}) {
    EXPECT_FALSE(visible(e));
  }
  EXPECT_FALSE(world.resource<PreviousVisibleEntities>().entities.contains(inside));
}

TEST_P(CasterVisibility, CascadesSkipTheNearPlaneAndDeferVisibility) {
  // The first cascade is the same box as in the point light test, so the mesh at the origin,
  // rejected there, shows the difference: here the near plane is skipped. A caster between the sun
  // and the cascade can still throw its shadow into it. The second box is clear of all the meshes
  // and its list stays empty.
  const Entity light = directional_light({box_frustum({-10, -10, -10}, {10, 10, -1}), box_frustum({20, 20, 20}, {30, 30, 30})});
  const Entity before_near = mesh({0, 0, 0});
  const Entity far_away = mesh({100, 0, 0});
  const Entity already = mesh({0, 0, -5}, true);
  world.resource_mut<PreviousVisibleEntities>().entities.insert(already);
  // Taken before the run, for comparison afterwards. A mesh that is already visible must not be
  // written again, because the write would count as a change for anything that watches the
  // component.
  const auto ticks = world.entity(already).get_change_ticks<ViewVisibility>();
  run();
  EXPECT_EQ(cascade(light, 0), sorted({before_near, already}));
  EXPECT_TRUE(cascade(light, 1).empty());
  EXPECT_TRUE(visible(before_near));
  EXPECT_FALSE(visible(far_away));
  // Already visible: left unmarked, still taken out of the previous set.
  EXPECT_EQ(world.entity(already).get_change_ticks<ViewVisibility>()->changed, ticks->changed);
  EXPECT_FALSE(world.resource<PreviousVisibleEntities>().entities.contains(already));
}

TEST_P(CasterVisibility, DirectionalEntriesFollowTheFrusta) {
  // Shadows are off, yet the entry must still get one list per cascade, all empty. The mesh below
  // must not become visible through this light.
  const Entity dark = directional_light({Frustum{}, Frustum{}, Frustum{}}, false);
  const Entity caster = mesh({0, 0, -5});
  run();
  const auto first = world.entity(dark).get_change_ticks<CascadesVisibleEntities>()->changed;
  run();
  // The lists are written on every run, even when nothing differs, so the changed tick moves each
  // time and says nothing about the content.
  EXPECT_NE(world.entity(dark).get_change_ticks<CascadesVisibleEntities>()->changed, first);
  const auto& entries = world.get<CascadesVisibleEntities>(dark)->entities;
  ASSERT_EQ(entries.size(), 1U);
  EXPECT_EQ(entries.at(view).size(), 3U);
  for (const VisibleMeshEntities& list : entries.at(view)) EXPECT_TRUE(list.entities.empty());
  EXPECT_FALSE(visible(caster));

  // Fewer cascades shrink the entry; a view without frusta loses it.
  world.get_mut<CascadesFrusta>(dark)->frusta.at(view).resize(1);
  run();
  EXPECT_EQ(world.get<CascadesVisibleEntities>(dark)->entities.at(view).size(), 1U);
  world.get_mut<CascadesFrusta>(dark)->frusta.clear();
  run();
  EXPECT_TRUE(world.get<CascadesVisibleEntities>(dark)->entities.empty());
}

TEST_P(CasterVisibility, RangesDecidePerViewForCascadesAndForAnyViewForLights) {
  // A second view that names no lights and has no cascades. Its only purpose is to be the view the
  // mesh is in range of.
  const Entity other_view = world.spawn(cluster::VisibleClusterableObjects{}).id();
  const Frustum everything = box_frustum({-100, -100, -100}, {100, 100, 100});
  const Entity sun = directional_light({everything});
  const Entity lamp = point_light({0, 0, 0}, 50.0F, everything);
  const Entity ranged = mesh({0, 0, -5});
  world.entity_mut(ranged).insert(VisibilityRange({0.0F, 0.0F}, {100.0F, 100.0F}));
  // Without the ranges resource the range counts for nothing.
  run();
  EXPECT_EQ(cascade(sun, 0), std::vector<Entity>{ranged});
  EXPECT_EQ(face(lamp, 0), std::vector<Entity>{ranged});

  // In range of the other view only: the cascades of this view miss it, the lamp does not.
  VisibleEntityRanges ranges;
  // Each view owns one bit of the mask. The value 0b10 has bit 1 set, for other_view, and bit 0
  // clear, for the fixture's view. The cascade tests its own view's bit and finds 0, while the
  // lamp accepts any set bit.
  ranges.view_indices.emplace(view, std::uint8_t{0});
  ranges.view_indices.emplace(other_view, std::uint8_t{1});
  ranges.entity_view_masks.emplace(ranged, 0b10U);
  world.insert_resource(std::move(ranges));
  run();
  EXPECT_TRUE(cascade(sun, 0).empty());
  EXPECT_EQ(face(lamp, 0), std::vector<Entity>{ranged});

  // An empty resource: never listed.
  world.insert_resource(VisibleEntityRanges{});
  run();
  EXPECT_TRUE(cascade(sun, 0).empty());
  EXPECT_TRUE(face(lamp, 0).empty());
}

TEST_P(CasterVisibility, LightsNoViewNamesKeepTheirLists) {
  const Frustum everything = box_frustum({-100, -100, -100}, {100, 100, 100});
  const Entity lamp = point_light({0, 0, 0}, 50.0F, everything);
  // Named by two views: handled once.
  const Entity second_view = world.spawn(cluster::VisibleClusterableObjects{}).id();
  // The comparison after the run uses the raw list against exactly one entity, so handling the
  // lamp once per view would show up as a duplicate.
  world.get_mut<cluster::VisibleClusterableObjects>(second_view)->entities.push_back(lamp);
  const Entity caster = mesh({0, 0, -5});
  run();
  EXPECT_EQ(world.get<CubemapVisibleEntities>(lamp)->data[0].entities, std::vector<Entity>{caster});

  world.get_mut<cluster::VisibleClusterableObjects>(view)->entities.clear();
  world.get_mut<cluster::VisibleClusterableObjects>(second_view)->entities.clear();
  const auto before = world.entity(lamp).get_change_ticks<CubemapVisibleEntities>()->changed;
  // The caster is gone, but no view names the lamp any more, so its list must stay as it was. Such
  // a list can therefore hold an entity that no longer exists.
  world.despawn(caster);
  run();
  EXPECT_EQ(world.get<CubemapVisibleEntities>(lamp)->data[0].entities, std::vector<Entity>{caster});
  // The tick shows that the component was not written at all, rather than rewritten with the same
  // content.
  EXPECT_EQ(world.entity(lamp).get_change_ticks<CubemapVisibleEntities>()->changed, before);
}

TEST_P(CasterVisibility, ParallelRunsFindWhatTheReferenceFinds) {
  // A fixed seed gives both worker counts the same scene and lets a failure be repeated. Adding or
  // moving a draw changes everything generated after it.
  std::mt19937 rng(92);
  std::uniform_real_distribution<float> unit(-1.0F, 1.0F);
  // Casters in range of the view are those with an even index; a third carries a range.
  VisibleEntityRanges ranges;
  ranges.view_indices.emplace(view, std::uint8_t{0});
  struct Caster {
    Entity entity;
    Vec3 at;
    float half;
    bool counted;
  };
  std::vector<Caster> casters;
  for (int i = 0; i < 600; ++i) {
    const Vec3 at(unit(rng) * 30, unit(rng) * 30, unit(rng) * 30);
    // unit gives -1 to 1, so the half extent lies between 0.2 and 2.2 and is never zero.
    const float half = 0.2F + (unit(rng) + 1.0F);
    const bool other_layer = i % 7 == 0;
    const bool marked = i % 11 == 0;
    const bool ranged = i % 3 == 0;
    const bool in_range = i % 2 == 0;
    kelvra_ecs::EntityWorldMut e = world.spawn(std::tuple{kelvra_mesh::Mesh3d{}, Aabb{{0, 0, 0}, {half, half, half}},
                                                          GlobalTransform::from_xyz(at.x, at.y, at.z),
                                                          InheritedVisibility{true}, ViewVisibility{}});
    if (other_layer) e.insert(RenderLayers::layer(1));
    if (marked) e.insert(NotShadowCaster{});
    if (ranged) e.insert(VisibilityRange({0.0F, 0.0F}, {100.0F, 100.0F}));
    // Mask 1 is bit 0, the fixture's view. A ranged caster with an odd index gets no mask and so
    // counts as out of range.
    if (ranged && in_range) ranges.entity_view_masks.emplace(e.id(), 1U);
    // Records whether any light may list this caster, before geometry is considered. For example,
    // 3 is ranged without a mask and is out, 6 is ranged with one and counts, 7 is on another
    // layer, and 11 carries the marker.
    casters.push_back({e.id(), at, half, !other_layer && !marked && (!ranged || in_range)});
  }
  // Inserted after the loop, when all the masks have been collected, because the map is moved into
  // the world.
  world.insert_resource(std::move(ranges));
  const auto placed = [](const Caster& c) {
    return std::pair{Aabb{{0, 0, 0}, {c.half, c.half, c.half}},
                     vecmath::Affine3A::from_translation(vecmath::Vec3A(c.at))};
  };
  const auto random_box = [&](Vec3 around) {
    // The factor runs from 0.5 to 1.5, so the low corner is 7.5 to 22.5 below `around` on each
    // axis, and the high corner is 12 above it. The point is therefore always inside the box.
    const Vec3 lo = around + Vec3(-15, -15, -15) * (0.5F + 0.5F * (unit(rng) + 1.0F));
    return box_frustum(lo, around + Vec3(12, 12, 12));
  };

  struct Lamp {
    Entity entity;
    kelvra_camera::primitives::Sphere sphere;
    Frustum frustum;
    bool spot;
  };
  std::vector<Lamp> lamps;
  for (int i = 0; i < 6; ++i) {
    const Vec3 at(unit(rng) * 20, unit(rng) * 20, unit(rng) * 20);
    const Frustum frustum = random_box(at);
    const float range = 10.0F + 10.0F * (unit(rng) + 1.0F);
    Entity entity;
    // Even indices make point lights and odd ones spot lights. A spot light has a single frustum
    // and a single list in place of six faces, and it has to be named by the view by hand, as no
    // helper does it.
    if (i % 2 == 0) {
      entity = point_light(at, range, frustum);
    } else {
      SpotLight light;
      light.shadows_enabled = true;
      light.range = range;
      entity = world.spawn(std::tuple{light, GlobalTransform::from_xyz(at.x, at.y, at.z), frustum}).id();
      world.get_mut<cluster::VisibleClusterableObjects>(view)->entities.push_back(entity);
    }
    lamps.push_back({entity, {vecmath::Vec3A(at), range}, frustum, i % 2 == 1});
  }
  std::vector<Frustum> cascade_frusta = {random_box({0, 0, 0}), random_box({5, 5, 5}), random_box({-5, 0, 5})};
  const Entity sun = directional_light(cascade_frusta);
  run();

  std::vector<Entity> found_any;
  for (const Lamp& lamp : lamps) {
    std::vector<Entity> expected;
    for (const Caster& c : casters) {
      const auto [box, at] = placed(c);
      // The reference is a plain loop over all casters using the same intersection calls. Lamps
      // test the sphere and both the near and far planes; the cascades below pass false for the
      // near plane and use no sphere.
      if (c.counted && lamp.sphere.intersects_obb(box, at) && lamp.frustum.intersects_obb(box, at, true, true)) {
        expected.push_back(c.entity);
      }
    }
    // Two empty lists would compare equal and prove nothing, so each light must have something to
    // find.
    EXPECT_FALSE(expected.empty());
    // Gathers the casters found by any light. Duplicates are harmless, as the list is only
    // searched for membership.
    found_any.insert(found_any.end(), expected.begin(), expected.end());
    if (lamp.spot) {
      EXPECT_EQ(sorted(world.get<VisibleMeshEntities>(lamp.entity)->entities), sorted(expected));
    } else {
      for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(face(lamp.entity, i), sorted(expected));
    }
  }
  for (std::size_t i = 0; i < cascade_frusta.size(); ++i) {
    std::vector<Entity> expected;
    for (const Caster& c : casters) {
      const auto [box, at] = placed(c);
      if (c.counted && cascade_frusta[i].intersects_obb(box, at, false, true)) expected.push_back(c.entity);
    }
    EXPECT_FALSE(expected.empty());
    found_any.insert(found_any.end(), expected.begin(), expected.end());
    EXPECT_EQ(cascade(sun, i), sorted(expected));
  }
  // Exactly the casters some light found are visible.
  std::sort(found_any.begin(), found_any.end(), [](Entity a, Entity b) { return a.to_u64() < b.to_u64(); });
  // Checks both directions: a caster that was found must be visible, and one that no light found
  // must not be. The search needs the list sorted by the same comparison it uses.
  for (const Caster& c : casters) {
    EXPECT_EQ(visible(c.entity), std::binary_search(found_any.begin(), found_any.end(), c.entity,
                                                    [](Entity a, Entity b) { return a.to_u64() < b.to_u64(); }));
  }
}

TEST_P(CasterVisibility, ACasterSeenByTwoLightsIsMadeVisibleOnce) {
  const Frustum everything = box_frustum({-100, -100, -100}, {100, 100, 100});
  (void)directional_light({everything});
  (void)directional_light({everything, everything});
  const Entity caster = mesh({0, 0, -5});
  // Two lights with three cascades between them all list this mesh. The repeats must do no harm:
  // it ends up visible and is gone from the previous set.
  world.resource_mut<PreviousVisibleEntities>().entities.insert(caster);
  run();
  EXPECT_TRUE(visible(caster));
  EXPECT_TRUE(world.resource<PreviousVisibleEntities>().entities.empty());
}

// One worker gives the plain case; four let batches run side by side and finish in any order.
INSTANTIATE_TEST_SUITE_P(Threads, CasterVisibility, ::testing::Values(std::size_t{1}, std::size_t{4}));

// A list of 10 with room for 100 is cut to 20, but with room for 30 it is left alone, so a
// moderate surplus does not cause a reallocation. An empty list gives up all its storage, and a
// full one is not touched.
TEST(ShadowCasterLists, TrimKeepsAboutTwiceTheLength) {
  const auto trimmed_capacity = [](std::size_t capacity, std::size_t length) {
    std::vector<Entity> list;
    // Reserving first sets the capacity under test; the resize then stays within it and does not
    // reallocate.
    list.reserve(capacity);
    list.resize(length, Entity::from_index(1));
    trim_caster_list(list);
    EXPECT_EQ(list.size(), length);
    return list.capacity();
  };
  EXPECT_EQ(trimmed_capacity(100, 10), 20U);
  EXPECT_EQ(trimmed_capacity(30, 10), 30U);
  EXPECT_EQ(trimmed_capacity(64, 0), 0U);
  EXPECT_EQ(trimmed_capacity(16, 16), 16U);
}

}  // namespace
}  // namespace kelvra_light
