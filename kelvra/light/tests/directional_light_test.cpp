// The directional light's required components and the two cascade systems, scheduled as the light
// plugin orders them: clear, then build.

#include "kelvra_light/directional_light.hpp"
#include "kelvra_light/simulation_light_systems.hpp"

#include <gtest/gtest.h>

#include <kelvra_app/main_schedule.hpp>
#include <kelvra_camera/projection/orthographic.hpp>
#include <kelvra_camera/projection/perspective.hpp>
#include <kelvra_ecs/query/query_filter.hpp>
#include <kelvra_ecs/schedule/executor.hpp>
#include <kelvra_ecs/schedule/schedule.hpp>
#include <kelvra_ecs/schedule/schedule_config.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_transform/transform.hpp>

#include <platform/vecmath/quat.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace kelvra_light {
namespace {

using cascade::Cascade;
using cascade::CascadeList;
using cascade::Cascades;
using cascade::CascadeShadowConfig;
using kelvra_camera::camera::Camera;
using kelvra_camera::projection::OrthographicProjection;
using kelvra_camera::projection::PerspectiveProjection;
using kelvra_camera::projection::Projection;
using kelvra_ecs::Entity;
using kelvra_transform::GlobalTransform;
using kelvra_transform::Transform;

GlobalTransform placed(vecmath::Vec3 translation, vecmath::Quat rotation, vecmath::Vec3 scale = vecmath::Vec3(1.0F, 1.0F, 1.0F)) {
  return GlobalTransform::from(Transform{translation, rotation, scale});
}

// Holds a world and a schedule that runs clear, build and a recording system as one frame. Tests
// spawn lights and cameras through the helpers, call run(), then read the cascades back from the
// world. No transform propagation is scheduled, so the helpers write GlobalTransform directly.
class CascadeSystems : public ::testing::Test {
 protected:
  kelvra_ecs::World world;
  kelvra_ecs::Schedule schedule{kelvra_app::PostUpdate{}};
  // The lights whose `Cascades` were marked changed in the last frame.
  std::vector<Entity> changed;

  CascadeSystems() {
    world.insert_resource(DirectionalLightShadowMap{});
    schedule.set_executor_kind(kelvra_ecs::ExecutorKind::SingleThreaded);
    // The recorder captures this, so it may run only while the fixture is alive. It empties the
    // list first, which leaves just the lights of the latest frame in it.
    auto record = kelvra_ecs::into_system(
        [this](kelvra_ecs::Query<Entity, kelvra_ecs::Changed<Cascades>> lights) {
          changed.clear();
          for (Entity e : lights.iter()) changed.push_back(e);
        });
    // The chain fixes the order: build fills what clear has emptied, and the recorder comes last
    // so that it sees the marks made by both in the same frame.
    schedule.add_systems(kelvra_ecs::group(kelvra_ecs::into_system<&clear_directional_light_cascades>(),
                                           kelvra_ecs::into_system<&build_directional_light_cascades>(),
                                           std::move(record))
                             .chain());
  }

  // Spawns no Cascades or CascadeShadowConfig itself; both arrive as required components of
  // DirectionalLight.
  Entity light(bool shadows, GlobalTransform transform = GlobalTransform()) {
    return world.spawn(std::tuple{DirectionalLight{.shadows_enabled = shadows}, transform}).id();
  }
  Entity camera(Projection projection, GlobalTransform transform = GlobalTransform(), bool active = true) {
    Camera camera;
    camera.is_active = active;
    return world.spawn(std::tuple{std::move(camera), std::move(projection), transform}).id();
  }
  // The entity must carry Cascades, as the pointer is not checked. The reference shows live world
  // data that a later run() rewrites, so tests that compare across frames take a copy.
  const Cascades& cascades(Entity e) { return *world.get<Cascades>(e); }
  void set_transform(Entity e, GlobalTransform transform) { *world.get_mut<GlobalTransform>(e) = transform; }
  // The change tick advances before the systems run, so that writes made in this frame can be told
  // apart from those of the frame before.
  void run() {
    world.increment_change_tick();
    schedule.run(world);
  }
};

TEST_F(CascadeSystems, EveryDirectionalLightCarriesADefaultConfigAndEmptyCascades) {
  // Shadows are off here on purpose: the config and the empty cascades come with the light itself,
  // not with its shadow setting.
  const Entity e = light(false);
  ASSERT_NE(world.get<CascadeShadowConfig>(e), nullptr);
  EXPECT_EQ(*world.get<CascadeShadowConfig>(e), CascadeShadowConfig{});
  EXPECT_EQ(cascades(e), Cascades{});
  EXPECT_EQ(DirectionalLightShadowMap{}.size, 2048u);

  // With a visibility class, the light is filed under the class of clusterable objects.
  const Entity filed = world.spawn(std::tuple{kelvra_camera::visibility::VisibilityClass{}, DirectionalLight{}}).id();
  const auto* classes = world.get<kelvra_camera::visibility::VisibilityClass>(filed);
  ASSERT_NE(classes, nullptr);
  // The visibility class started empty, so a size of one shows that adding the light filed it
  // exactly once.
  ASSERT_EQ(classes->size(), 1U);
  EXPECT_EQ(*classes->begin(), kelvra_ecs::type_id<kelvra_light::cluster::ClusterVisibilityClass>());
}

// A shadow-casting light's cascades change every frame, with or without a camera; a light without
// shadows is left alone.
TEST_F(CascadeSystems, MarkOnlyShadowCastingLightsChanged) {
  // The check comes after a second run, when marks left by spawning the two lights are out of the
  // way. What remains is the light that the systems themselves touched.
  const Entity lit = light(true);
  (void)light(false);
  run();
  run();
  EXPECT_EQ(changed, std::vector<Entity>{lit});
  (void)camera(PerspectiveProjection{});
  run();
  EXPECT_EQ(changed, std::vector<Entity>{lit});
}

TEST_F(CascadeSystems, GiveEveryActiveCameraOneCascadePerBound) {
  const Entity lit = light(true);
  const Entity dark = light(false);
  // What a light held when its shadows were switched off stays.
  const Entity stale = world.spawn(std::tuple{}).id();
  // Gives the unshadowed light an entry for an entity that is not a camera. Had clear or build
  // treated this light like the other, the entry would be gone.
  world.get_mut<Cascades>(dark)->cascades.emplace(stale, CascadeList(2));
  // A copy, because a reference would later be compared with itself and could not show a change.
  const Cascades dark_before = cascades(dark);

  const Entity first = camera(PerspectiveProjection{});
  const Entity second = camera(OrthographicProjection{}, GlobalTransform::from_xyz(1.0F, 2.0F, 3.0F));
  const Entity inactive = camera(PerspectiveProjection{}, GlobalTransform(), false);
  run();

  const Cascades& built = cascades(lit);
  EXPECT_EQ(built.cascades.size(), 2u);
  for (Entity view : {first, second}) {
    ASSERT_TRUE(built.cascades.contains(view));
    EXPECT_EQ(built.cascades.at(view).size(), 4u);
    // Capacity equals size, so each list is allocated for exactly its number of bounds instead of
    // growing step by step.
    EXPECT_EQ(built.cascades.at(view).capacity(), 4u);
  }
  EXPECT_FALSE(built.cascades.contains(inactive));
  EXPECT_EQ(cascades(dark), dark_before);

  // An empty bounds list gives each camera an empty list.
  world.get_mut<CascadeShadowConfig>(lit)->bounds.clear();
  run();
  // Both cameras keep their key in the map even with nothing to store, so a lookup by active
  // camera still succeeds.
  EXPECT_EQ(cascades(lit).cascades.size(), 2u);
  for (Entity view : {first, second}) EXPECT_TRUE(cascades(lit).cascades.at(view).empty());
}

TEST_F(CascadeSystems, WithoutAnActiveCameraEmptyTheMapAndKeepItsStorage) {
  const Entity lit = light(true);
  std::vector<Entity> views;
  // Two hundred views make the map grow well past a small initial size. Had the map been replaced
  // instead of emptied, the capacity compared below would differ.
  for (int i = 0; i < 200; ++i) views.push_back(camera(PerspectiveProjection{}));
  run();
  EXPECT_EQ(cascades(lit).cascades.size(), 200u);
  const std::size_t capacity = cascades(lit).cascades.capacity();
  for (Entity view : views) world.get_mut<Camera>(view)->is_active = false;
  run();
  EXPECT_TRUE(cascades(lit).cascades.empty());
  EXPECT_EQ(cascades(lit).cascades.capacity(), capacity);
}

// With the light looking along the camera's axis, each cascade's box runs from its slice's near
// depth (the origin) to its far one, so the slices can be read back from the cascades.
TEST_F(CascadeSystems, SliceTheDefaultBoundsWithOverlap) {
  const Entity lit = light(true);
  // The planes at 500 and 600 lie far outside the expected slices, which shows that slice depths
  // come from the light's config and not from the camera's near and far.
  OrthographicProjection ortho;
  ortho.near = 500.0F;
  ortho.far = 600.0F;
  const Entity view = camera(ortho);
  run();
  const CascadeList& list = cascades(lit).cascades.at(view);
  ASSERT_EQ(list.size(), 4u);
  // Each near value after the first is the previous far value less a 20 percent overlap: 10 * 0.8
  // = 8 and 24.662 * 0.8 = 19.730. The far values grow by a constant factor of about 2.466 from 10
  // to 150.
  const float near[] = {0.1F, 8.0F, 19.730F, 48.658F};
  const float far[] = {10.0F, 24.662F, 60.822F, 150.0F};
  for (std::size_t i = 0; i < 4; ++i) {
    // The view looks down negative z, so the negated z of the origin is a depth. The z scale of
    // clip_from_cascade is one over the box's depth: the second cascade begins at 8, is 16.662
    // deep and so ends at 24.662.
    const float begins = -list[i].world_from_cascade.w_axis.z;
    EXPECT_NEAR(begins, near[i], 1e-3) << i;
    EXPECT_NEAR(begins + 1.0F / list[i].clip_from_cascade.z_axis.z, far[i], 1e-3) << i;
  }
}

// Draws an axis from a cube and an angle of up to a full turn. An axis shorter than 0.1 is
// replaced by the y axis, because normalising a vector near zero length is unreliable.
vecmath::Quat random_rotation(std::mt19937& rng) {
  std::uniform_real_distribution<float> unit(-1.0F, 1.0F);
  std::uniform_real_distribution<float> angle(0.0F, 2.0F * std::numbers::pi_v<float>);
  vecmath::Vec3 axis(unit(rng), unit(rng), unit(rng));
  if (axis.length() < 0.1F) axis = vecmath::Vec3(0.0F, 1.0F, 0.0F);
  return vecmath::Quat::from_axis_angle(axis.normalize(), angle(rng));
}

bool same_cascades(const CascadeList& a, const CascadeList& b) { return a == b; }

// Random lights and perspective cameras: the matrices agree with one another, every slice lies
// inside its cascade's clip volume with its nearest point at depth 1, and the cascades depend on the
// light's rotation alone and, in width, not on the camera's roll.
TEST_F(CascadeSystems, BuildConsistentCascadesForRandomLightsAndCameras) {
  // The fixed seed gives the same engine sequence on every run, so a round number printed by a
  // failure can be reached again.
  std::mt19937 rng(27);
  std::uniform_real_distribution<float> offset(-20.0F, 20.0F);
  std::uniform_real_distribution<float> fov(0.4F, 1.6F);
  std::uniform_real_distribution<float> aspect(0.5F, 2.0F);
  const Entity lit = light(true);
  const Entity view = camera(PerspectiveProjection{});
  for (int round = 0; round < 20; ++round) {
    const vecmath::Quat light_rotation = random_rotation(rng);
    const GlobalTransform camera_transform =
        placed(vecmath::Vec3(offset(rng), offset(rng), offset(rng)), random_rotation(rng));
    const PerspectiveProjection perspective{.fov = fov(rng), .aspect_ratio = aspect(rng)};
    set_transform(lit, placed(vecmath::Vec3(0.0F, 0.0F, 0.0F), light_rotation));
    set_transform(view, camera_transform);
    *world.get_mut<Projection>(view) = perspective;
    run();
    // Copied because the runs below overwrite the list in the world, and each is compared with
    // this first result.
    const CascadeList built = cascades(lit).cascades.at(view);
    const CascadeShadowConfig& config = *world.get<CascadeShadowConfig>(lit);
    ASSERT_EQ(built.size(), config.bounds.size());

    const vecmath::Mat4 world_from_view = camera_transform.affine().to_mat4();
    for (std::size_t i = 0; i < built.size(); ++i) {
      const Cascade& c = built[i];
      // Going from cascade space through world space to clip space must match the direct matrix,
      // which ties the three stored matrices together.
      EXPECT_TRUE((c.clip_from_world * c.world_from_cascade).abs_diff_eq(c.clip_from_cascade, 1e-5F)) << round;
      // Mirrors the slicing rule: the first slice starts at the minimum distance, and later ones
      // start before the previous bound by the overlap, for example 10 * (1 - 0.2) = 8.
      const float near = i == 0 ? config.minimum_distance : config.bounds[i - 1] * (1.0F - config.overlap_proportion);
      // Both start outside the 0 to 1 depth range, so the corners replace them. Depth is reversed,
      // with 1 at the near side, which is why the nearest corner is found with max and the
      // farthest with min.
      float nearest = -1.0F;
      float farthest = 2.0F;
      for (const vecmath::Vec3A& corner : perspective.get_frustum_corners(-near, -config.bounds[i])) {
        const vecmath::Vec4 clip =
            c.clip_from_world * (world_from_view * vecmath::Vec4(corner.x, corner.y, corner.z, 1.0F));
        EXPECT_LE(std::abs(clip.x), 1.0F + 1e-4F) << round;
        EXPECT_LE(std::abs(clip.y), 1.0F + 1e-4F) << round;
        nearest = std::max(nearest, clip.z);
        farthest = std::min(farthest, clip.z);
      }
      EXPECT_NEAR(nearest, 1.0F, 1e-4) << round;
      // With the farthest corner at 0 as well, the box fits the slice tightly in depth and does
      // not merely contain it.
      EXPECT_NEAR(farthest, 0.0F, 1e-4) << round;
    }

    // Moving the light or scaling it by powers of two (exact, so the rotation found is the same).
    set_transform(lit, placed(vecmath::Vec3(offset(rng), offset(rng), offset(rng)), light_rotation,
                              vecmath::Vec3(2.0F, 0.5F, 4.0F)));
    run();
    EXPECT_TRUE(same_cascades(cascades(lit).cascades.at(view), built)) << round;

    // Rolling the camera about its viewing axis keeps every width.
    const vecmath::Quat roll = vecmath::Quat::from_axis_angle(vecmath::Vec3(0.0F, 0.0F, 1.0F), 1.1F);
    // Multiplying the roll on the right applies it in the camera's own frame, about its viewing
    // axis; on the left it would turn the camera about the world's z axis.
    set_transform(view, placed(camera_transform.translation(),
                               std::get<1>(camera_transform.affine().to_scale_rotation_translation()) * roll));
    run();
    const CascadeList rolled = cascades(lit).cascades.at(view);
    for (std::size_t i = 0; i < built.size(); ++i) {
      // Compared without tolerance. A width fitted to the rotated corners would vary with the
      // roll, so it has to come from measurements that the roll leaves alone.
      EXPECT_EQ(rolled[i].texel_size, built[i].texel_size) << round;
      EXPECT_EQ(rolled[i].clip_from_cascade.x_axis.x, built[i].clip_from_cascade.x_axis.x) << round;
    }

    // Turning the light does change them.
    set_transform(view, camera_transform);
    set_transform(lit, placed(vecmath::Vec3(0.0F, 0.0F, 0.0F),
                              light_rotation * vecmath::Quat::from_axis_angle(vecmath::Vec3(1.0F, 0.0F, 0.0F), 0.3F)));
    run();
    EXPECT_FALSE(same_cascades(cascades(lit).cascades.at(view), built)) << round;
  }
}

// The frustum of a cascade: a point is inside the far half-space while its depth is at least 0.
TEST(CascadeFrustum, TakesTheNormalisedDepthRowAsItsFarHalfSpace) {
  const PerspectiveProjection perspective{};
  // The transpose of a pure rotation is its inverse, so the two matrices passed below undo each
  // other.
  const vecmath::Mat4 rotation = vecmath::Mat4::from_quat(vecmath::Quat::from_axis_angle(vecmath::Vec3(0.0F, 1.0F, 0.0F), 0.7F));
  const Cascade c = cascade::calculate_cascade(perspective.get_frustum_corners(-1.0F, -20.0F), rotation,
                                               rotation.transpose(), 1024.0F);
  const kelvra_camera::primitives::Frustum frustum = cascade_frustum(c);
  // The dot product of this row with a world point is the point's clip depth. Dividing by the
  // length of its xyz part turns that into a distance in world units without changing its sign.
  const vecmath::Vec4 row = c.clip_from_world.row(2);
  const float length = vecmath::Vec3(row.x, row.y, row.z).length();
  EXPECT_TRUE(frustum.half_spaces[5].normal_d.abs_diff_eq(row * (1.0F / length), 1e-6F));
  // Zero tolerance: the near half-space must be exactly the one that the plain frustum
  // construction gives.
  EXPECT_TRUE(frustum.half_spaces[4].normal_d.abs_diff_eq(
      kelvra_camera::primitives::Frustum::from_clip_from_world_no_far(c.clip_from_world).half_spaces[4].normal_d, 0.0F));
  // Through the cascade's own box: the origin is at depth 1, a point deeper than the box outside.
  const auto signed_distance = [&](vecmath::Vec4 p) {
    const vecmath::Vec4 h = frustum.half_spaces[5].normal_d;
    return h.x * p.x + h.y * p.y + h.z * p.z + h.w;
  };
  const vecmath::Vec4 origin = c.world_from_cascade.w_axis;
  EXPECT_GT(signed_distance(origin), 0.0F);
  // Depth in the box is 1 + z / depth, so z = -1.1 * depth gives 1 - 1.1 = -0.1, just beyond the
  // far side.
  const float depth = 1.0F / c.clip_from_cascade.z_axis.z;
  EXPECT_LT(signed_distance(c.world_from_cascade * vecmath::Vec4(0.0F, 0.0F, -1.1F * depth, 1.0F)), 0.0F);
}

// Visible shadow-casting lights get one frustum per cascade per camera; the others keep theirs.
TEST(DirectionalLightFrusta, FollowTheCascadesOfVisibleShadowCastingLights) {
  using kelvra_camera::primitives::CascadesFrusta;
  using kelvra_camera::visibility::ViewVisibility;
  kelvra_ecs::World world;
  const Entity view = world.spawn(std::tuple{}).id();
  Cascades cascades;
  const PerspectiveProjection perspective{};
  // One calculated and one default cascade make the two entries differ, so the checks below also
  // catch a wrong order.
  cascades.cascades.emplace(view, CascadeList{cascade::calculate_cascade(perspective.get_frustum_corners(-1.0F, -5.0F),
                                                                         vecmath::Mat4::IDENTITY, vecmath::Mat4::IDENTITY, 256.0F),
                                              Cascade{}});
  CascadesFrusta stale;
  // A frustum filed under an entity that the cascades do not mention, so that replaced and
  // untouched components can be told apart.
  stale.frusta.emplace(Entity::from_index(99), std::vector<kelvra_camera::primitives::Frustum>(1));
  const Entity shown = world.spawn(std::tuple{DirectionalLight{.shadows_enabled = true}, cascades, ViewVisibility{true}, stale}).id();
  // Each of the next two lights misses a single condition: this one casts shadows but is not
  // visible, the other is visible but casts none.
  const Entity hidden = world.spawn(std::tuple{DirectionalLight{.shadows_enabled = true}, cascades, ViewVisibility{false}, stale}).id();
  const Entity dark = world.spawn(std::tuple{DirectionalLight{.shadows_enabled = false}, cascades, ViewVisibility{true}, stale}).id();

  auto system = kelvra_ecs::into_system<&update_directional_light_frusta>();
  (void)system.initialize(world);
  (void)system.run(world);

  const CascadesFrusta& frusta = *world.get<CascadesFrusta>(shown);
  // A size of one means that the stale entry was removed and not merely joined by the new view.
  ASSERT_EQ(frusta.frusta.size(), 1u);
  const auto& list = frusta.frusta.at(view);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], cascade_frustum(cascades.cascades.at(view)[0]));
  EXPECT_EQ(list[1], cascade_frustum(Cascade{}));
  EXPECT_EQ(*world.get<CascadesFrusta>(hidden), stale);
  EXPECT_EQ(*world.get<CascadesFrusta>(dark), stale);
}

TEST(SimulationLightSystems, AreFiveDistinctSetsInRunOrder) {
  using S = SimulationLightSystems;
  const std::vector<S> sets = {S::AddClusters, S::AssignLightsToClusters, S::UpdateDirectionalLightCascades,
                               S::UpdateLightFrusta, S::CheckLightVisibility};
  std::vector<std::string> names;
  for (std::size_t i = 0; i < sets.size(); ++i) {
    names.push_back(sets[i].debug_text());
    // Ties each set's variant index to its place in this list, so reordering the sets or inserting
    // one among them fails here.
    EXPECT_EQ(static_cast<std::size_t>(sets[i].variant()), i);
    // Compares each pair in both directions, including a set with itself, so two sets that count
    // as equal cannot slip through.
    for (std::size_t j = 0; j < sets.size(); ++j) EXPECT_EQ(sets[i] == sets[j], i == j);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"AddClusters", "AssignLightsToClusters", "UpdateDirectionalLightCascades",
                                             "UpdateLightFrusta", "CheckLightVisibility"}));
}

}  // namespace
}  // namespace kelvra_light
