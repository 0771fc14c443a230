/*
 * Tests light clustering from the gathering of lights, probes and decals to the lists in each
 * camera's grid. `Assign` holds a world with the resources the system reads and a schedule that
 * runs it alone; a test spawns cameras and objects, calls `run()` and reads `Clusters`,
 * `VisibleClusterableObjects` and `GlobalVisibleClusterableObjects` back. `Gather` adds a second
 * schedule that runs just the gathering step and keeps its result in a resource. Cluster lists lie
 * in one flat array with depth running fastest: cluster (x, y, z) is at (y * dimensions.x + x) *
 * dimensions.z + z. The closing test checks random scenes against sampled points.
 */
#include "kelvra_light/cluster/assign.hpp"

#include <kelvra_app/main_schedule.hpp>
#include <kelvra_camera/components/camera3d.hpp>
#include <kelvra_camera/projection/orthographic.hpp>
#include <kelvra_camera/projection/perspective.hpp>
#include <kelvra_ecs/schedule/executor.hpp>
#include <kelvra_ecs/schedule/schedule.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>

#include <platform/log/log.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace kelvra_light::cluster::assign {
namespace {

using kelvra_camera::camera::Camera;
using kelvra_camera::camera::RenderTargetInfo;
using kelvra_camera::primitives::Frustum;
using kelvra_camera::projection::OrthographicProjection;
using kelvra_camera::projection::PerspectiveProjection;
using kelvra_camera::visibility::RenderLayers;
using kelvra_camera::visibility::ViewVisibility;
using kelvra_ecs::Entity;
using kelvra_transform::GlobalTransform;
using kelvra_transform::Transform;
using vecmath::Quat;
using vecmath::UVec2;
using vecmath::UVec3;
using vecmath::Vec2;
using vecmath::Vec3;
using vecmath::Vec4;

// Settings under which all five kinds are gathered. The limit of 204 objects does not bite here,
// as it belongs to the uniform buffer case; the 16384 indices are the capacity that the dynamic
// resizing test works against.
GlobalClusterSettings storage_settings() {
  return GlobalClusterSettings{.max_uniform_buffer_clusterable_objects = 204,
                               .max_view_cluster_indices = 16384,
                               .storage_buffers_supported = true,
                               .clustered_decals_usable = true};
}

// Without storage buffers the object limit applies and irradiance volumes are no longer gathered,
// while decals still are.
GlobalClusterSettings uniform_settings() {
  GlobalClusterSettings settings = storage_settings();
  settings.storage_buffers_supported = false;
  return settings;
}

// No transform propagation runs in these schedules, so entities are spawned with a finished
// `GlobalTransform`.
GlobalTransform at(Vec3 translation, Quat rotation = Quat{}, Vec3 scale = Vec3(1.0F, 1.0F, 1.0F)) {
  Transform t = Transform::from_xyz(translation.x, translation.y, translation.z);
  t.rotation = rotation;
  t.scale = scale;
  return GlobalTransform::from(t);
}

// Filters by target and not by level: a record of any level counts, so an empty result means that
// nothing at all was captured under `target`.
std::vector<platform::log::Record> warnings_of(const platform::log::CaptureLogs& logs, std::string_view target) {
  std::vector<platform::log::Record> kept;
  for (platform::log::Record& record : logs.records()) {
    if (record.target == target) kept.push_back(std::move(record));
  }
  return kept;
}

// The projection a camera renders with, and what the camera update would have left on it.
struct View {
  GlobalTransform transform;
  std::variant<PerspectiveProjection, OrthographicProjection> projection;
  UVec2 size{1280, 720};
  ClusterConfig config{};
};

PerspectiveProjection perspective(UVec2 size) {
  PerspectiveProjection p;
  // Both sides are converted before dividing; in integers 1280 / 720 would give 1 and not 1.78.
  p.aspect_ratio = static_cast<float>(size.x) / static_cast<float>(size.y);
  return p;
}

// A world whose schedule runs the assignment alone, single-threaded; commands apply after each run.
class Assign : public ::testing::Test {
 protected:
  kelvra_ecs::World world;
  kelvra_ecs::Schedule schedule{kelvra_app::PostUpdate{}};

  Assign() {
    // Both resources are in place before the first run. Without the settings the system leaves its
    // earlier results as they are, which `WithoutClusterSettingsNothingChanges` relies on.
    world.insert_resource(GlobalVisibleClusterableObjects{});
    world.insert_resource(storage_settings());
    schedule.set_executor_kind(kelvra_ecs::ExecutorKind::SingleThreaded);
    schedule.add_systems(kelvra_ecs::into_system<&assign_objects_to_clusters>());
  }

  void run() {
    world.increment_change_tick();
    schedule.run(world);
  }

  // Does by hand what the camera and frustum updates would do, since neither is in the schedule.
  // The clip matrix and frustum are computed once, at spawn, so a test that changes a camera
  // afterwards must write the derived values itself.
  Entity camera(const View& view) {
    Camera camera;
    Frustum frustum;
    std::visit(
        [&](const auto& projection) {
          camera.computed.clip_from_view = projection.get_clip_from_view();
          frustum = kelvra_camera::projection::compute_frustum(projection, view.transform);
        },
        view.projection);
    camera.computed.target_info = RenderTargetInfo{view.size, 1.0F};
    // `Clusters` and the config are spawned along with the camera because `add_clusters` does not
    // run here.
    return world
        .spawn(std::tuple{kelvra_camera::components::Camera3d{}, camera, view.transform, frustum, view.config,
                          Clusters{}})
        .id();
  }
  // A perspective camera at the origin looking along -Z, so a light at z = -10 is at depth 10.
  Entity camera(UVec2 size = {1280, 720}, ClusterConfig config = {}) {
    return camera(View{GlobalTransform(), perspective(size), size, config});
  }

  // `visible` stands in for the outcome of the visibility systems; a light spawned with false is
  // not gathered.
  Entity point_light(Vec3 position, float range, bool visible = true) {
    PointLight light;
    light.range = range;
    return world.spawn(std::tuple{light, at(position), ViewVisibility{visible}}).id();
  }
  // A spot light at `position` shining along `direction`.
  Entity spot_light(Vec3 position, Vec3 direction, float range, float outer_angle) {
    SpotLight light;
    light.range = range;
    light.outer_angle = outer_angle;
    // Lights shine along their local -Z, so the rotation is the one that carries -Z onto
    // `direction`. The arc needs unit vectors, hence the normalizing; a zero direction is not
    // allowed.
    const Quat rotation = Quat::from_rotation_arc(Vec3(0.0F, 0.0F, -1.0F), direction.normalize());
    return world.spawn(std::tuple{light, at(position, rotation), ViewVisibility{true}}).id();
  }

  const Clusters& clusters(Entity view) { return *world.get<Clusters>(view); }
  // Returns a pointer because the component may be absent: a view whose config is `None` loses it.
  const VisibleClusterableObjects* visible(Entity view) { return world.get<VisibleClusterableObjects>(view); }
  const kelvra_ecs::EntityHashSet& global() { return world.resource<GlobalVisibleClusterableObjects>().entities; }

  // The indices of the clusters that list `entity`.
  std::vector<std::uint32_t> clusters_of(Entity view, Entity entity) {
    // Indices are collected in ascending order. The spot light test depends on that, because
    // `std::includes` needs sorted ranges.
    std::vector<std::uint32_t> out;
    const auto& lists = clusters(view).cluster_objects;
    for (std::uint32_t i = 0; i < lists.size(); ++i) {
      if (std::find(lists[i].entities.begin(), lists[i].entities.end(), entity) != lists[i].entities.end()) {
        out.push_back(i);
      }
    }
    return out;
  }
};

// ---------------------------------------------------------------------------------------------
// Gathering

struct Gathered {
  // A resource, so that one state serves successive gathers as it would in the real system, and so
  // that the test can read the records after the schedule has finished.
  ClusterAssignmentState state;
};

// Turns the gathering function into a system: the queries can only be had as system parameters,
// and this hands them on unchanged.
void gather_into(kelvra_ecs::ResMut<Gathered> out, kelvra_ecs::Res<GlobalClusterSettings> settings,
                 ClusterViewsQuery views, ClusterPointLightsQuery point_lights, ClusterSpotLightsQuery spot_lights,
                 ClusterLightProbesQuery light_probes, ClusterDecalsQuery decals) {
  gather_clusterable_objects(out->state, *settings, views, point_lights, spot_lights, light_probes, decals);
}

// Keeps its own schedule next to the inherited one. `gather()` runs only `gathering`, so no grid
// is built in these tests.
class Gather : public Assign {
 protected:
  kelvra_ecs::Schedule gathering{kelvra_app::PostUpdate{}};

  Gather() {
    world.insert_resource(Gathered{});
    gathering.set_executor_kind(kelvra_ecs::ExecutorKind::SingleThreaded);
    gathering.add_systems(kelvra_ecs::into_system<&gather_into>());
  }

  // Returns a reference to the vector inside the `Gathered` resource. The next call rewrites that
  // vector, so records must be read or copied before gathering again.
  const std::vector<ClusterableObjectAssignmentData>& gather(const GlobalClusterSettings& settings) {
    world.insert_resource(settings);
    world.increment_change_tick();
    gathering.run(world);
    return world.resource<Gathered>().state.gathered_objects;
  }
};

// Records come out by kind: point lights, spot lights, reflection probes, irradiance volumes,
// decals. The entities are given unusual rotations, scales and layers so that whatever a kind
// ignores shows up as a difference.
TEST_F(Gather, RecordsFollowEachKindsRules) {
  const Entity hidden = point_light({0.0F, 0.0F, -10.0F}, 5.0F, false);
  PointLight point;
  point.range = 7.0F;
  point.shadows_enabled = true;
  const Entity turned = world
                            .spawn(std::tuple{point, at({1.0F, 2.0F, 3.0F}, Quat::from_rotation_y(1.0F), {2.0F, 3.0F, 4.0F}),
                                              ViewVisibility{true}, RenderLayers::layer(1),
                                              volumetric::VolumetricLight{}})
                            .id();
  SpotLight spot;
  spot.outer_angle = 0.5F;
  const GlobalTransform spot_transform = at({4.0F, 5.0F, 6.0F}, Quat::from_rotation_x(0.3F), {2.0F, 2.0F, 2.0F});
  const Entity spot_entity = world.spawn(std::tuple{spot, spot_transform, ViewVisibility{true}}).id();
  // Spawned before the reflection probe: the records still put reflection probes first.
  const Entity volume = world.spawn(std::tuple{probe::LightProbe{}, GlobalTransform(), RenderLayers::layer(3)}).id();
  const Entity reflection =
      world.spawn(std::tuple{probe::LightProbe{}, probe::EnvironmentMapLight{}, GlobalTransform()}).id();
  const Entity decal = world.spawn(std::tuple{ClusteredDecal{{}, 0}, at({0, 0, 0}, Quat{}, {2.0F, 1.0F, 1.0F})}).id();

  const auto& records = gather(storage_settings());
  ASSERT_EQ(records.size(), 5U);
  for (const auto& record : records) EXPECT_NE(record.entity, hidden);

  EXPECT_EQ(records[0].entity, turned);
  // A point light keeps only its translation. The rotation and the scale (2, 3, 4) are dropped,
  // and the range stays 7 instead of being scaled.
  EXPECT_EQ(records[0].transform, GlobalTransform::from_xyz(1.0F, 2.0F, 3.0F));
  EXPECT_EQ(records[0].range, 7.0F);
  EXPECT_EQ(records[0].kind, ClusterableObjectKind(ClusterableObjectKind::PointLight{true, true}));
  EXPECT_EQ(records[0].render_layers, RenderLayers::layer(1));

  EXPECT_EQ(records[1].entity, spot_entity);
  // A spot light keeps its whole transform, since its direction comes from the rotation.
  EXPECT_EQ(records[1].transform, spot_transform);
  EXPECT_EQ(records[1].kind, ClusterableObjectKind(ClusterableObjectKind::SpotLight{false, false, 0.5F}));
  EXPECT_EQ(records[1].render_layers, RenderLayers{});

  EXPECT_EQ(records[2].entity, reflection);
  EXPECT_EQ(records[2].kind, ClusterableObjectKind(ClusterableObjectKind::ReflectionProbe{}));
  // The range of a probe is the length of its scale: sqrt(1 + 1 + 1) for the unit scale here. The
  // decal below follows the same rule, with sqrt(4 + 1 + 1) for the scale (2, 1, 1).
  EXPECT_FLOAT_EQ(records[2].range, 1.7320508F);
  EXPECT_EQ(records[3].entity, volume);
  EXPECT_EQ(records[3].kind, ClusterableObjectKind(ClusterableObjectKind::IrradianceVolume{}));
  // The volume was spawned on layer 3, yet its record has the default layers: layers set on a
  // light probe are not taken over.
  EXPECT_EQ(records[3].render_layers, RenderLayers{});
  EXPECT_EQ(records[4].entity, decal);
  EXPECT_FLOAT_EQ(records[4].range, std::sqrt(6.0F));
}

TEST_F(Gather, DeviceLimitsDecideWhichKindsAreGathered) {
  (void)world.spawn(std::tuple{probe::LightProbe{}, GlobalTransform()});
  (void)world.spawn(std::tuple{ClusteredDecal{{}, 0}, GlobalTransform()});
  (void)point_light({0.0F, 0.0F, -5.0F}, 1.0F);
  (void)camera();
  // Reduces the records to their variant indices: 0 is a point light, 3 an irradiance volume, 4 a
  // decal. The indices are copied out, so the next gather can't disturb them.
  const auto kinds = [&](const GlobalClusterSettings& settings) {
    std::vector<std::size_t> out;
    for (const auto& record : gather(settings)) out.push_back(record.kind.index());
    return out;
  };
  GlobalClusterSettings settings = storage_settings();
  EXPECT_EQ(kinds(settings), (std::vector<std::size_t>{0, 3, 4}));
  settings.clustered_decals_usable = false;
  EXPECT_EQ(kinds(settings), (std::vector<std::size_t>{0, 3}));
  // Starts again from settings with decals usable, so kind 4 is back and the missing kind 3 is due
  // to the lack of storage buffers alone.
  settings = uniform_settings();
  EXPECT_EQ(kinds(settings), (std::vector<std::size_t>{0, 4}));
}

TEST_F(Gather, UniformBufferLimitKeepsTheFirstInPriorityOrderOnce) {
  (void)camera();
  std::vector<Entity> lights;
  // Depths run from 10 to 213, all straight ahead of the camera, so none of these lights is lost
  // to the frustum.
  for (int i = 0; i < 204; ++i) lights.push_back(point_light({0.0F, 0.0F, -10.0F - static_cast<float>(i)}, 1.0F));

  // At the limit nothing is sorted or dropped.
  const platform::log::CaptureLogs logs;
  EXPECT_EQ(gather(uniform_settings()).size(), 204U);
  // Exactly 204 objects are not over the limit, so the first light spawned is still at the front.
  EXPECT_EQ(gather(uniform_settings()).front().entity, lights.front());

  // The 205th light goes over the limit, which brings in both the sorting and the cut.
  lights.push_back(point_light({0.0F, 0.0F, -300.0F}, 1.0F));
  const auto& records = gather(uniform_settings());
  ASSERT_EQ(records.size(), 204U);
  // Equal ranks fall back on the entity order, in which a higher row sorts first: the light spawned
  // last ranks first and the first one spawned last.
  EXPECT_EQ(records.front().entity, lights.back());
  EXPECT_TRUE(std::none_of(records.begin(), records.end(), [&](const auto& r) { return r.entity == lights[0]; }));
  (void)gather(uniform_settings());
  // Two gathers went over the limit, but the warning is given once.
  const auto warnings = warnings_of(logs, ASSIGN_LOG_TARGET);
  ASSERT_EQ(warnings.size(), 1U);
  EXPECT_EQ(warnings[0].message, "max_uniform_buffer_clusterable_objects (204) exceeded");
  EXPECT_EQ(warnings[0].level, platform::log::Level::Warn);
}

// 214 lights are visible, but the ten behind the camera are removed before the rest are counted.
// That leaves exactly 204: nothing in front is dropped and no warning is due.
TEST_F(Gather, RecordsNoViewSeesNeverCount) {
  (void)camera();
  for (int i = 0; i < 204; ++i) (void)point_light({0.0F, 0.0F, -10.0F - static_cast<float>(i)}, 1.0F);
  // Behind the camera, and visible in some other view.
  for (int i = 0; i < 10; ++i) (void)point_light({0.0F, 0.0F, 10.0F + static_cast<float>(i)}, 1.0F);
  const platform::log::CaptureLogs logs;
  const auto& records = gather(uniform_settings());
  EXPECT_EQ(records.size(), 204U);
  for (const auto& record : records) EXPECT_LT(record.transform.translation().z, 0.0F);
  EXPECT_TRUE(warnings_of(logs, ASSIGN_LOG_TARGET).empty());
}

// With no camera no light is seen by a view, so all 205 are discarded before the limit is checked.
// The result is empty rather than cut to 204.
TEST_F(Gather, WithoutViewsTheLimitKeepsNothingAndStaysSilent) {
  for (int i = 0; i < 205; ++i) (void)point_light({0.0F, 0.0F, -10.0F}, 1.0F);
  const platform::log::CaptureLogs logs;
  EXPECT_TRUE(gather(uniform_settings()).empty());
  EXPECT_TRUE(warnings_of(logs, ASSIGN_LOG_TARGET).empty());
}

TEST_F(Gather, PriorityPutsShadowsBeforeVolumetricLights) {
  (void)camera();
  struct Case {
    const char* name;
    bool spot;
    bool first_shadows, first_volumetric;
    bool second_shadows, second_volumetric;
    // Which of the two survives a limit of one.
    int kept;
  };
  // Reading the second row: both are spot lights, the first casts shadows, the second is
  // volumetric, and index 0 must survive because shadows rank higher.
  const Case cases[] = {
      {"casting spot over non-casting spot", true, false, false, true, false, 1},
      {"casting spot over volumetric spot", true, true, false, false, true, 0},
      {"casting point over volumetric point", false, false, true, true, false, 1},
      {"volumetric point over plain point", false, false, false, false, true, 1},
  };
  // With room for a single object the survivor directly shows which of the two ranked first.
  GlobalClusterSettings settings = uniform_settings();
  settings.max_uniform_buffer_clusterable_objects = 1;
  for (const Case& c : cases) {
    Entity spawned[2];
    for (int i = 0; i < 2; ++i) {
      const bool shadows = i == 0 ? c.first_shadows : c.second_shadows;
      const bool volumetric_light = i == 0 ? c.first_volumetric : c.second_volumetric;
      // Position and visibility are the same for both lights, so only the flags can decide. The
      // light itself is inserted afterwards because its type depends on the case.
      kelvra_ecs::EntityWorldMut e = world.spawn(std::tuple{at({0.0F, 0.0F, -10.0F}), ViewVisibility{true}});
      if (c.spot) {
        SpotLight light;
        light.shadows_enabled = shadows;
        e.insert(light);
      } else {
        PointLight light;
        light.shadows_enabled = shadows;
        e.insert(light);
      }
      if (volumetric_light) e.insert(volumetric::VolumetricLight{});
      spawned[i] = e.id();
    }
    const auto& records = gather(settings);
    ASSERT_EQ(records.size(), 1U) << c.name;
    EXPECT_EQ(records[0].entity, spawned[c.kept]) << c.name;
    // Both lights go before the next case; a leftover would compete for the single place.
    world.despawn(spawned[0]);
    world.despawn(spawned[1]);
  }
}

// ---------------------------------------------------------------------------------------------
// The grid of a view

TEST_F(Assign, WithoutClusterSettingsNothingChanges) {
  const Entity view = camera();
  const Entity light = point_light({0.0F, 0.0F, -20.0F}, 5.0F);
  run();
  run();
  ASSERT_TRUE(global().contains(light));
  const UVec3 dimensions = clusters(view).dimensions;
  // Copies, not references: the later comparison has to be with the state before the settings were
  // removed.
  const std::vector<Entity> seen = visible(view)->entities;

  world.remove_resource<GlobalClusterSettings>();
  world.despawn(light);
  (void)point_light({0.0F, 0.0F, -50.0F}, 30.0F);
  run();
  // The light is already despawned but still listed, and the new one is not. The system has to
  // give up before it clears any earlier result, not after.
  EXPECT_TRUE(global().contains(light));
  EXPECT_EQ(global().size(), 1U);
  EXPECT_EQ(clusters(view).dimensions, dimensions);
  EXPECT_EQ(visible(view)->entities, seen);
}

TEST_F(Assign, DefaultGridOfOneDistantLight) {
  const Entity view = camera();
  (void)point_light({0.0F, 0.0F, -100.0F}, 20.0F);
  run();
  const Clusters& grid = clusters(view);
  // 1280 / 17 is 75.3 and is rounded up to 76, so that 17 columns reach the right edge; 720 / 9 is
  // exactly 80.
  EXPECT_EQ(grid.tile_size, UVec2(76, 80));
  EXPECT_EQ(grid.dimensions, UVec3(17, 9, 24));
  EXPECT_FLOAT_EQ(grid.near, 5.0F);
  // The far depth is that of the farthest point of the light: 100 + 20.
  EXPECT_FLOAT_EQ(grid.far, 120.0F);
  EXPECT_EQ(grid.cluster_objects.size(), 17U * 9U * 24U);

  // The slice for a depth is floor(ln(depth) * a - ln(near) * a + 1), held within the grid. With
  // 24 slices between 5 and 120, a is 23 / ln(24), since slice 0 is kept for everything nearer
  // than 5.
  const float a = 23.0F / std::log(24.0F);
  const Vec2 factors(a, std::log(5.0F) * a);
  EXPECT_NEAR(factors.x, 7.2371335F, 1e-5F);
  EXPECT_NEAR(factors.y, 11.647718F, 1e-4F);
  // Depth 10 gives 2.3026 * 7.2371 - 11.6477 + 1 = 6.02, so slice 6. Depth 120 gives 24, one past
  // the end, and is held at 23.
  const std::pair<float, std::uint32_t> slices[] = {{4.9F, 0}, {5.0F, 1}, {10.0F, 6}, {100.0F, 22}, {120.0F, 23}};
  for (const auto& [depth, slice] : slices) {
    EXPECT_EQ(z_slice_for_view_z(factors, 24, -depth, false), slice) << depth;
  }
  // Behind the eye the logarithm is undefined and the slice saturates to 0.
  EXPECT_EQ(z_slice_for_view_z(factors, 24, 3.0F, false), 0U);
}

TEST_F(Assign, DepthRangeFollowsCameraScaleAndFarMode) {
  const Entity scaled = camera(View{at({0, 0, 0}, Quat{}, {2.0F, 2.0F, 2.0F}), perspective({1280, 720})});
  ClusterConfig constant = ClusterConfig::FixedZ{};
  std::get<ClusterConfig::FixedZ>(constant).z_config.far_z_mode = ClusterFarZMode::Constant{50.0F};
  const Entity fixed_far = camera({1280, 720}, constant);
  const Entity light = point_light({0.0F, 0.0F, -100.0F}, 20.0F);
  run();
  // A camera scaled by 2 sees everything at half the distance.
  EXPECT_FLOAT_EQ(clusters(scaled).near, 2.5F);
  // The unscaled range of 5 to 120 divided by the camera's scale of 2.
  EXPECT_FLOAT_EQ(clusters(scaled).far, 60.0F);
  EXPECT_FLOAT_EQ(clusters(fixed_far).near, 5.0F);
  EXPECT_FLOAT_EQ(clusters(fixed_far).far, 50.0F);
  // Past the constant far depth the light still lands in the last slice.
  const auto listed = clusters_of(fixed_far, light);
  ASSERT_FALSE(listed.empty());
  // Depth runs fastest in the flat index and there are 24 slices, so the remainder is the slice.
  for (const std::uint32_t index : listed) EXPECT_EQ(index % 24, 23U);
}

TEST_F(Assign, ViewsWithoutGridAreReset) {
  const Entity unclustered = camera({1280, 720}, ClusterConfig::None{});
  const Entity pending = camera();
  (void)point_light({0.0F, 0.0F, -10.0F}, 5.0F);
  run();
  // Both had their lists; now one asks for no grid and the other lost its target size.
  world.entity_mut(unclustered).insert(VisibleClusterableObjects{{}, {}});
  // Without a target size the grid can't be laid out, although the config still asks for one.
  world.get_mut<Camera>(pending)->computed.target_info.reset();
  const std::vector<Entity> pending_list = visible(pending)->entities;
  ASSERT_FALSE(pending_list.empty());
  run();
  // Both grids are reset alike; the views differ in their list. The one with `None` loses
  // `VisibleClusterableObjects`, while the one without a size keeps its previous list.
  for (const Entity view : {unclustered, pending}) {
    const Clusters& grid = clusters(view);
    EXPECT_EQ(grid.tile_size, UVec2(1, 1));
    EXPECT_EQ(grid.dimensions, UVec3(0, 0, 0));
    EXPECT_EQ(grid.near, 0.0F);
    EXPECT_EQ(grid.far, 0.0F);
    EXPECT_TRUE(grid.cluster_objects.empty());
  }
  EXPECT_EQ(visible(unclustered), nullptr);
  ASSERT_NE(visible(pending), nullptr);
  EXPECT_EQ(visible(pending)->entities, pending_list);
}

TEST_F(Assign, TilesCoverTheScreen) {
  const auto xyz = [](std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    return ClusterConfig(ClusterConfig::XYZ{.dimensions = {x, y, z}});
  };
  const Entity seven = camera({1280, 720}, xyz(7, 1, 1));
  const Entity one = camera({1920, 1080}, xyz(1, 3, 2));
  run();
  // 1280 / 7 is 182.9, rounded up to 183; seven tiles then span 1281 pixels. Rounding down would
  // leave a strip at the edge without a cluster.
  EXPECT_EQ(clusters(seven).tile_size, UVec2(183, 720));
  EXPECT_EQ(clusters(seven).dimensions, UVec3(7, 1, 1));
  EXPECT_EQ(clusters(one).tile_size, UVec2(1920, 360));
  EXPECT_EQ(clusters(one).dimensions, UVec3(1, 3, 2));
}

TEST_F(Assign, DynamicResizingLowersXAndYOnlyPastTheIndexCapacity) {
  ClusterConfig config = ClusterConfig::XYZ{.dimensions = {16, 16, 16}, .dynamic_resizing = true};
  const Entity view = camera({1024, 1024}, config);
  // Each sphere around the eye fills all 16 x 16 x 16 clusters: four reach the capacity exactly.
  std::vector<Entity> around;
  for (int i = 0; i < 4; ++i) around.push_back(point_light({0.0F, 0.0F, 0.0F}, 50.0F));
  run();
  // Four lights in 4096 clusters need 16384 indices. Reaching the capacity is not exceeding it, so
  // the grid keeps its size.
  EXPECT_EQ(clusters(view).dimensions, UVec3(16, 16, 16));

  // Five lights would need 20480 indices. 16 * sqrt(0.8) is 14.3, cut to 14, and 14 * 14 * 16 * 5
  // = 15680 fits again. Depth is left at 16.
  around.push_back(point_light({0.0F, 0.0F, 0.0F}, 50.0F));
  run();
  // sqrt(16384 / 20480) of 16.
  EXPECT_EQ(clusters(view).dimensions, UVec3(14, 14, 16));

  // 5005 lights ask for about 20.5 million indices, which scales 16 down to 0.45. X and Y stop at
  // 1, since a zero would leave no clusters.
  for (int i = 0; i < 5000; ++i) (void)point_light({0.0F, 0.0F, 0.0F}, 50.0F);
  run();
  EXPECT_EQ(clusters(view).dimensions, UVec3(1, 1, 16));
}

TEST_F(Assign, OversizedGridsAreBoundedWithOneWarningPerCamera) {
  // The product of these dimensions is 4 * 10^19, more than 64 bits can hold, so a bound that
  // simply multiplied them would see a wrapped value.
  const Entity view = camera({1280, 720}, ClusterConfig::XYZ{.dimensions = {100000, 100000, 4000000000U}});
  (void)point_light({0.0F, 0.0F, -10.0F}, 5.0F);
  const platform::log::CaptureLogs logs;
  run();
  run();
  const UVec3 d = clusters(view).dimensions;
  // Widened to 64 bits first, so that the check itself can't wrap.
  EXPECT_LE(std::uint64_t{d.x} * d.y * d.z, MAX_VIEW_CLUSTERS);
  EXPECT_EQ(clusters(view).cluster_objects.size(), std::uint64_t{d.x} * d.y * d.z);
  const auto warnings = warnings_of(logs, CLUSTER_LOG_TARGET);
  // Two runs, one warning: it is not repeated every frame.
  ASSERT_EQ(warnings.size(), 1U);
  EXPECT_NE(warnings[0].message.find("1048576"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// Assignment to the clusters

TEST_F(Assign, VisibilityNeedsASharedLayerAndTheFrustum) {
  const Entity view = camera();
  const Entity elsewhere = world
                               .spawn(std::tuple{PointLight{}, at({0.0F, 0.0F, -10.0F}), ViewVisibility{true},
                                                 RenderLayers::layer(1)})
                               .id();
  const Entity seen = point_light({0.0F, 0.0F, -10.0F}, 1.0F);
  // Touching the plane x = 0 from outside is outside.
  Frustum frustum = *world.get<Frustum>(view);
  // Replaces one frustum plane by x = 0 with the inside at x > 0. For a centre at x = -5 the
  // signed distance plus the radius is 0 with radius 5, which counts as outside, and 0.01 with
  // radius 5.01, which counts as inside.
  frustum.half_spaces[0].normal_d = Vec4(1.0F, 0.0F, 0.0F, 0.0F);
  world.entity_mut(view).insert(frustum);
  const Entity touching = point_light({-5.0F, 0.0F, -10.0F}, 5.0F);
  const Entity crossing = point_light({-5.0F, 0.0F, -10.0F}, 5.01F);
  run();
  run();
  // The vector comparison also fixes the order, here the one in which the lights were spawned.
  EXPECT_EQ(visible(view)->entities, (std::vector<Entity>{seen, crossing}));
  for (const Entity hidden : {elsewhere, touching}) {
    EXPECT_FALSE(global().contains(hidden));
    EXPECT_TRUE(clusters_of(view, hidden).empty());
  }
}

// The second light only stretches the grid to depth 121, so the small one falls into a middle
// slice and not into the last.
TEST_F(Assign, SmallSphereLandsInItsOwnClusterOnly) {
  const Entity view = camera();
  // The centre of column 8, row 4 at depth 50.
  const Entity light = point_light({0.0F, 0.0F, -50.0F}, 0.1F);
  (void)point_light({0.0F, 0.0F, -120.0F}, 1.0F);
  run();
  const auto listed = clusters_of(view, light);
  ASSERT_EQ(listed.size(), 1U);
  const Clusters& grid = clusters(view);
  const std::uint32_t dz = grid.dimensions.z;
  const float a = static_cast<float>(dz - 1) / std::log(grid.far / grid.near);
  const std::uint32_t z = z_slice_for_view_z(Vec2(a, std::log(grid.near) * a), dz, -50.0F, false);
  // Straight ahead is the middle of the screen: 17 / 2 = 8.5 gives column 8 and 9 / 2 = 4.5 gives
  // row 4. With slice 17 the index is (4 * 17 + 8) * 24 + 17 = 1841.
  EXPECT_EQ(listed[0], (4 * grid.dimensions.x + 8) * dz + z);
  EXPECT_EQ(grid.cluster_objects[listed[0]].counts.point_lights, 1U);
}

TEST_F(Assign, NeighbouringSliceGetsTheSmallerCut) {
  const Entity view = camera();
  // Slice 1 ends at depth 5 * 24^(1/23) ~ 5.74; the sphere pokes a little past it.
  const Entity light = point_light({0.0F, 0.0F, -5.2F}, 0.6F);
  (void)point_light({0.0F, 0.0F, -100.0F}, 20.0F);
  run();
  std::uint32_t in_slice[3] = {0, 0, 0};
  for (const std::uint32_t index : clusters_of(view, light)) {
    if (index % 24 < 3) ++in_slice[index % 24];
  }
  EXPECT_GT(in_slice[1], 0U);
  EXPECT_GT(in_slice[2], 0U);
  // Where slice 2 begins, 0.54 behind the centre, the sphere has a radius of about sqrt(0.36 -
  // 0.29) = 0.26 instead of 0.6. Using the full radius in every slice would make the two counts
  // equal.
  EXPECT_LT(in_slice[2], in_slice[1]);
}

TEST_F(Assign, SpotLightsReachOnlyTheClustersInTheirCone) {
  const Entity view = camera();
  const Vec3 position(0.0F, 0.0F, -30.0F);
  // Shining away from the camera: the clusters between the camera and the light lie behind it.
  const Entity away = spot_light(position, {0.0F, 0.0F, -1.0F}, 20.0F, 0.3F);
  // Same position and range as the spot light: the clusters of the full sphere are the upper bound
  // for those of the cone.
  const Entity point = point_light(position, 20.0F);
  // With a half-angle of pi/2 only the back test removes clusters; from behind the camera, shining
  // the way it looks, no cluster lies behind the light.
  const Entity wide = spot_light({0.0F, 0.0F, 3.0F}, {0.0F, 0.0F, -1.0F}, 20.0F, std::numbers::pi_v<float> / 2.0F);
  const Entity wide_point = point_light({0.0F, 0.0F, 3.0F}, 20.0F);
  run();
  run();
  const auto of_spot = clusters_of(view, away);
  const auto of_point = clusters_of(view, point);
  EXPECT_FALSE(of_spot.empty());
  EXPECT_LT(of_spot.size(), of_point.size());
  EXPECT_TRUE(std::includes(of_point.begin(), of_point.end(), of_spot.begin(), of_spot.end()));
  // The cluster at the light's own depth straight ahead of the camera is in the cone only after it.
  const Clusters& grid = clusters(view);
  // The light's own slice and the one just before it are accepted, which is what the + 1 allows
  // for. Anything nearer to the camera would be behind the light.
  for (const std::uint32_t index : of_spot) {
    const std::uint32_t z = index % grid.dimensions.z;
    const float a = static_cast<float>(grid.dimensions.z - 1) / std::log(grid.far / grid.near);
    EXPECT_GE(z + 1, z_slice_for_view_z(Vec2(a, std::log(grid.near) * a), grid.dimensions.z, -30.0F, false));
  }
  EXPECT_TRUE(global().contains(away));
  EXPECT_EQ(clusters_of(view, wide), clusters_of(view, wide_point));
}

// A grid whose objects are gone is emptied once; after that, with nothing to assign, it is left
// unmarked until its size changes or something else writes it.
TEST_F(Assign, AnEmptiedGridIsLeftUnmarkedUntilItChanges) {
  std::vector<Entity> changed;
  // A schedule of its own, run after the assignment, so that its `Changed<Clusters>` query reports
  // what was written since the previous frame.
  kelvra_ecs::Schedule probe{kelvra_app::Last{}};
  probe.set_executor_kind(kelvra_ecs::ExecutorKind::SingleThreaded);
  probe.add_systems(
      kelvra_ecs::into_system([&changed](kelvra_ecs::Query<Entity, kelvra_ecs::Changed<Clusters>> views) {
        // Emptied on each run, so the vector holds the views of the latest frame only.
        changed.clear();
        for (const Entity view : views.iter()) changed.push_back(view);
      }));
  const auto frame = [&] {
    run();
    probe.run(world);
  };
  const auto all_empty = [&](Entity view) {
    return std::all_of(clusters(view).cluster_objects.begin(), clusters(view).cluster_objects.end(),
                       [](const VisibleClusterableObjects& c) {
                         return c.entities.empty() && c.counts == ClusterObjectCounts{};
                       });
  };
  const std::vector<Entity> none;
  const Entity view = camera();
  const Entity light = point_light({0.0F, 0.0F, -10.0F}, 5.0F);
  frame();
  EXPECT_EQ(changed, std::vector<Entity>{view});
  ASSERT_FALSE(all_empty(view));

  ASSERT_TRUE(world.despawn(light));
  // The grid still lists the despawned light, so this frame has to write it once more to clear it.
  frame();
  EXPECT_EQ(changed, std::vector<Entity>{view});
  EXPECT_TRUE(all_empty(view));
  const Clusters& grid = clusters(view);
  // Taken by value, as the comparisons below must be with the state before the next frames.
  const UVec3 dimensions = grid.dimensions;
  const float near = grid.near;
  const float far = grid.far;
  for (int i = 0; i < 2; ++i) {
    frame();
    EXPECT_EQ(changed, none) << i;
    EXPECT_EQ(clusters(view).dimensions, dimensions);
    EXPECT_EQ(clusters(view).near, near);
    EXPECT_EQ(clusters(view).far, far);
    EXPECT_EQ(clusters(view).cluster_objects.size(), std::size_t{dimensions.x} * dimensions.y * dimensions.z);
    EXPECT_TRUE(all_empty(view));
    ASSERT_NE(visible(view), nullptr);
    EXPECT_TRUE(visible(view)->entities.empty());
  }

  // A new target size is a new grid.
  world.get_mut<Camera>(view)->computed.target_info = RenderTargetInfo{UVec2(640, 360), 1.0F};
  const UVec2 tile_size = clusters(view).tile_size;
  // There is still nothing to assign, so the changed size alone must be enough to mark the grid.
  frame();
  EXPECT_EQ(changed, std::vector<Entity>{view});
  EXPECT_NE(clusters(view).tile_size, tile_size);
  frame();
  EXPECT_EQ(changed, none);

  // A grid written by someone else is rewritten.
  world.get_mut<Clusters>(view)->cluster_objects[0].entities.push_back(view);
  // Neither the size nor the set of objects has changed; the outside write is the only reason to
  // touch the grid. Skipping it here would leave a stray entity in cluster 0.
  frame();
  EXPECT_TRUE(all_empty(view));

  // An object again fills the grid.
  const Entity again = point_light({0.0F, 0.0F, -10.0F}, 5.0F);
  frame();
  EXPECT_EQ(changed, std::vector<Entity>{view});
  EXPECT_FALSE(clusters_of(view, again).empty());
  EXPECT_EQ(visible(view)->entities, std::vector<Entity>{again});
}

TEST_F(Assign, TwoViewsShareObjects) {
  const Entity first = camera();
  const Entity second = camera({640, 480});
  const Entity light = point_light({0.0F, 0.0F, -10.0F}, 2.0F);
  run();
  run();
  // The global set holds a light seen by two views once, while each view has it in its own list.
  EXPECT_EQ(global().size(), 1U);
  EXPECT_TRUE(global().contains(light));
  EXPECT_EQ(visible(first)->entities, std::vector<Entity>{light});
  EXPECT_EQ(visible(second)->entities, std::vector<Entity>{light});
}

// ---------------------------------------------------------------------------------------------
// Random scenes: every sampled point of the view volume inside a light's reach is in a cluster that
// lists the light, and every cluster lists its objects in kind order with matching counts.

struct Sampler {
  std::mt19937 rng;
  float uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); }
  // Draws points in a cube and keeps those inside the unit ball, so that no direction is favoured;
  // normalizing the cube's points directly would crowd the corners. Points very close to the
  // centre are rejected because they can't be normalized reliably. About half the draws are kept.
  Vec3 unit_vector() {
    for (;;) {
      const Vec3 v(uniform(-1, 1), uniform(-1, 1), uniform(-1, 1));
      if (v.length_squared() > 0.01F && v.length_squared() <= 1.0F) return v.normalize();
    }
  }
};

// What was spawned, in world space, so that reach can be checked from these values without asking
// the code under test.
struct Light {
  Entity entity;
  Vec3 position;
  float range;
  // Spot lights only: the direction the light shines and its half-angle.
  std::optional<std::pair<Vec3, float>> cone;
};

TEST_F(Assign, RandomScenesMissNoCluster) {
  // A fixed seed, so a failing scene comes up again in the next run with the same standard
  // library.
  Sampler sampler{std::mt19937(20261228)};
  std::size_t checked_points = 0;
  std::vector<Entity> spawned;
  for (int scene = 0; scene < 200; ++scene) {
    // The previous camera and lights go, but the world and the system's own state carry over, so
    // leftovers from one scene would show in the next.
    for (const Entity e : spawned) world.despawn(e);
    spawned.clear();
    const bool orthographic = scene % 4 == 3;
    const UVec2 size(1280, 720);
    const Vec3 eye(sampler.uniform(-5, 5), sampler.uniform(-5, 5), sampler.uniform(-5, 5));
    const Quat turn = Quat::from_rotation_y(sampler.uniform(-3.0F, 3.0F)) * Quat::from_rotation_x(sampler.uniform(-0.5F, 0.5F));
    View setup{at(eye, turn), perspective(size), size};
    if (orthographic) {
      OrthographicProjection projection = OrthographicProjection::default_3d();
      // Set by hand because no camera update fits the area to the target. 64 by 36 has the same
      // 16:9 shape as 1280 by 720.
      projection.area = kelvra_math::Rect{{-32.0F, -18.0F}, {32.0F, 18.0F}};
      setup.projection = projection;
    }
    const Entity view = camera(setup);
    spawned.push_back(view);

    std::vector<Light> lights;
    const int count = 1 + scene % 3;
    for (int i = 0; i < count; ++i) {
      // Anywhere in front of the camera, or centred behind it and reaching past the eye.
      const bool behind = (scene + i) % 2 == 1;
      const Vec3 local(sampler.uniform(-30, 30), sampler.uniform(-20, 20),
                       behind ? sampler.uniform(0.0F, 10.0F) : sampler.uniform(-60, 0));
      const Vec3 position(setup.transform.affine().transform_point3(vecmath::Vec3A(local)));
      // For a centre behind the eye the range exceeds its distance by at least 1, so the sphere
      // always reaches into the view: at local z = 4 with a draw of 6 the range is 10, ending 6 in
      // front.
      const float range = behind ? local.z + sampler.uniform(1.0F, 15.0F) : sampler.uniform(0.5F, 15.0F);
      // The second light of a scene is a spot light; the first and third are point lights.
      if (i % 2 == 1) {
        const Vec3 direction = sampler.unit_vector();
        const float angle = sampler.uniform(0.1F, 1.5F);
        lights.push_back({spot_light(position, direction, range, angle), position, range, std::pair{direction, angle}});
      } else {
        lights.push_back({point_light(position, range), position, range, std::nullopt});
      }
    }
    for (const Light& light : lights) spawned.push_back(light.entity);
    run();
    run();

    const Clusters& grid = clusters(view);
    const Camera& cam = *world.get<Camera>(view);
    const vecmath::Mat4 view_from_world = setup.transform.affine().inverse().to_mat4();
    const vecmath::Mat4& clip_from_view = cam.computed.clip_from_view;
    const UVec3 d = grid.dimensions;
    // An empty grid would have no list to look a point up in.
    ASSERT_GT(d.x * d.y * d.z, 0U);
    const float a = orthographic ? -grid.near : static_cast<float>(d.z - 1) / std::log(grid.far / grid.near);
    // The orthographic slices are evenly spaced: (v.z + near) * slices / (near - far) is 0 at the
    // near depth and the slice count at the far depth.
    const Vec2 factors = orthographic ? Vec2(-grid.near, static_cast<float>(d.z) / (grid.near - grid.far))
                                      : Vec2(a, std::log(grid.near) * a);
    const float near_plane = orthographic ? 0.0F : 0.1F;

    for (const Light& light : lights) {
      for (int s = 0; s < 3000; ++s) {
        // The cube root spreads the points evenly through the ball. An eighth of the volume lies
        // within half the radius, and a draw of 1/8 does give 0.5; without the root the points
        // would crowd round the centre.
        const Vec3 p = light.position + sampler.unit_vector() * (light.range * std::cbrt(sampler.uniform(0, 1)));
        if (light.cone) {
          const Vec3 to = p - light.position;
          // Outside the cone: the angle to the light's direction is larger than the half-angle.
          // Such a point may or may not be in a listed cluster, so it proves nothing.
          if (to.dot(light.cone->first) < to.length() * std::cos(light.cone->second)) continue;
        }
        const Vec4 v = view_from_world * Vec4(p.x, p.y, p.z, 1.0F);
        const float depth = -v.z;
        // Limits the check to the depths the grid covers. It also keeps the logarithm below away
        // from zero and negative depths.
        if (depth < near_plane || depth > grid.far) continue;
        const Vec4 clip = clip_from_view * v;
        const Vec2 ndc(clip.x / clip.w, clip.y / clip.w);
        if (std::abs(ndc.x) >= 1.0F || std::abs(ndc.y) >= 1.0F) continue;
        // The grid's columns and rows divide the screen evenly.
        const float px = (ndc.x * 0.5F + 0.5F) * static_cast<float>(d.x);
        // Flipped, because clip space has y pointing up while rows are counted from the top: ndc y
        // = 1 gives row 0.
        const float py = (0.5F - ndc.y * 0.5F) * static_cast<float>(d.y);
        // Points on a cluster boundary may fall either way.
        const auto near_edge = [](float value) { return std::abs(value - std::round(value)) < 1e-3F; };
        if (near_edge(px) || near_edge(py)) continue;
        const float z_raw = orthographic ? (v.z - factors.x) * factors.y
                                         : std::log(depth) * factors.x - factors.y + 1.0F;
        // The same tolerance for depth, where rounding could put the point in either of two
        // slices.
        if (near_edge(z_raw)) continue;
        const std::uint32_t x = std::min(static_cast<std::uint32_t>(px), d.x - 1);
        const std::uint32_t y = std::min(static_cast<std::uint32_t>(py), d.y - 1);
        const std::uint32_t z = z_slice_for_view_z(factors, d.z, v.z, orthographic);
        const auto& entities = grid.cluster_objects[(y * d.x + x) * d.z + z].entities;
        ++checked_points;
        ASSERT_NE(std::find(entities.begin(), entities.end(), light.entity), entities.end())
            << "scene " << scene << (orthographic ? " (orthographic)" : "") << ": cluster (" << x << ", " << y << ", " << z << ") misses " << (light.cone ? "a spot" : "a point")
            << " light, the point at depth " << depth;
      }
    }

    for (const VisibleClusterableObjects& cluster : grid.cluster_objects) {
      const ClusterObjectCounts& c = cluster.counts;
      ASSERT_EQ(c.point_lights + c.spot_lights + c.reflection_probes + c.irradiance_volumes + c.decals,
                cluster.entities.size());
      for (std::size_t i = 0; i < cluster.entities.size(); ++i) {
        // These scenes contain only point and spot lights, so kind order comes down to this: the
        // first `point_lights` entries are point lights and no later one is.
        const bool is_point = world.get<PointLight>(cluster.entities[i]) != nullptr;
        ASSERT_EQ(is_point, i < c.point_lights);
      }
    }
  }
  // Guards against a test that passes because the filters above threw every point away. 399 lights
  // with 3000 samples each give 1197000 candidates, so the bound is a low one.
  EXPECT_GT(checked_points, 10000U);
}

}  // namespace
}  // namespace kelvra_light::cluster::assign
