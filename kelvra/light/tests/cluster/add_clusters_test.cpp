/*
 * Runs `add_clusters` on small worlds and checks which cameras end up with a `Clusters` and a
 * `ClusterConfig`. The fixture tests spawn cameras, call `run()` and read the components back; the
 * inserts are commands, so they show only once a run has finished. One test steps the system by
 * hand to fit a despawn between the queuing and the applying of those commands. The last one
 * spawns a `ClusteredDecal` and looks at the components that arrive with it.
 */
#include "kelvra_light/cluster/add_clusters.hpp"

#include "kelvra_light/cluster/components.hpp"

#include <kelvra_app/main_schedule.hpp>
#include <kelvra_camera/camera/camera.hpp>
#include <kelvra_camera/components/camera2d.hpp>
#include <kelvra_camera/components/camera3d.hpp>
#include <kelvra_camera/visibility/visibility.hpp>
#include <kelvra_ecs/error.hpp>
#include <kelvra_ecs/schedule/executor.hpp>
#include <kelvra_ecs/schedule/schedule.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/type_id.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_transform/global_transform.hpp>
#include <kelvra_transform/transform.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvra_light::cluster {
namespace {

using kelvra_camera::camera::Camera;
using kelvra_camera::components::Camera2d;
using kelvra_camera::components::Camera3d;
using kelvra_ecs::Entity;

// A world whose schedule runs `add_clusters` alone; its commands apply at the end of each run.
class AddClusters : public ::testing::Test {
 protected:
  kelvra_ecs::World world;
  kelvra_ecs::Schedule schedule{kelvra_app::PostUpdate{}};

  AddClusters() {
    schedule.set_executor_kind(kelvra_ecs::ExecutorKind::SingleThreaded);
    schedule.add_systems(kelvra_ecs::into_system<&add_clusters>());
  }

  void run() {
    world.increment_change_tick();
    schedule.run(world);
  }
};

// Fresh means as inserted, before an assignment has sized the grid. The tile size tells the two
// empty states apart: it is (0, 0) here, while a grid the assignment has reset holds (1, 1).
void expect_fresh_clusters(const Clusters& clusters) {
  EXPECT_EQ(clusters.tile_size, vecmath::UVec2(0, 0));
  EXPECT_EQ(clusters.dimensions, vecmath::UVec3(0, 0, 0));
  EXPECT_EQ(clusters.near, 0.0F);
  EXPECT_EQ(clusters.far, 0.0F);
  EXPECT_TRUE(clusters.cluster_objects.empty());
}

TEST_F(AddClusters, BareCameraGetsEmptyGridAndDefaultConfig) {
  const Entity camera = world.spawn(Camera3d{}).id();
  run();
  const Clusters* clusters = world.get<Clusters>(camera);
  ASSERT_NE(clusters, nullptr);
  expect_fresh_clusters(*clusters);
  const ClusterConfig* config = world.get<ClusterConfig>(camera);
  ASSERT_NE(config, nullptr);
  EXPECT_EQ(*config, ClusterConfig{});
  // `std::get` throws if another alternative is held, so this also pins the default config to
  // `FixedZ`.
  EXPECT_EQ(std::get<ClusterConfig::FixedZ>(*config).total, 4096U);
}

// `Single` is not the default alternative, so a config overwritten by the system would show in the
// comparison.
TEST_F(AddClusters, OwnConfigIsKept) {
  const Entity camera = world.spawn(std::tuple{Camera3d{}, ClusterConfig(ClusterConfig::Single{})}).id();
  run();
  ASSERT_NE(world.get<Clusters>(camera), nullptr);
  expect_fresh_clusters(*world.get<Clusters>(camera));
  EXPECT_EQ(*world.get<ClusterConfig>(camera), ClusterConfig(ClusterConfig::Single{}));
}

// The second run must pick up a camera that already existed during the first, so being active is
// tested on every run and not just when the camera is spawned.
TEST_F(AddClusters, InactiveCameraWaitsUntilActive) {
  Camera inactive;
  inactive.is_active = false;
  const Entity camera = world.spawn(std::tuple{Camera3d{}, std::move(inactive)}).id();
  run();
  EXPECT_EQ(world.get<Clusters>(camera), nullptr);
  EXPECT_EQ(world.get<ClusterConfig>(camera), nullptr);
  world.get_mut<Camera>(camera)->is_active = true;
  run();
  EXPECT_NE(world.get<Clusters>(camera), nullptr);
  EXPECT_NE(world.get<ClusterConfig>(camera), nullptr);
}

TEST_F(AddClusters, CamerasWithClustersOrWithout3dAreNotTouched) {
  const Entity flat = world.spawn(Camera2d{}).id();
  Clusters existing;
  // Arbitrary dimensions that serve as a marker: a replaced `Clusters` would be back at (0, 0, 0).
  existing.dimensions = {2, 3, 4};
  const Entity clustered =
      world.spawn(std::tuple{Camera3d{}, std::move(existing), ClusterConfig(ClusterConfig::None{})}).id();
  run();
  *world.get_mut<ClusterConfig>(clustered) = ClusterConfig(ClusterConfig::Single{});
  // Run again after the config was changed: a new config alone must not replace the existing grid.
  run();
  EXPECT_EQ(world.get<Clusters>(flat), nullptr);
  EXPECT_EQ(world.get<ClusterConfig>(flat), nullptr);
  EXPECT_EQ(world.get<Clusters>(clustered)->dimensions, vecmath::UVec3(2, 3, 4));
  EXPECT_EQ(*world.get<ClusterConfig>(clustered), ClusterConfig(ClusterConfig::Single{}));

  // A camera whose `Clusters` goes away gets a fresh pair.
  world.entity_mut(clustered).remove<Clusters>();
  // The missing `Clusters` is enough to qualify the camera again. The `Single` config it still
  // carries survives.
  run();
  ASSERT_NE(world.get<Clusters>(clustered), nullptr);
  expect_fresh_clusters(*world.get<Clusters>(clustered));
  EXPECT_EQ(*world.get<ClusterConfig>(clustered), ClusterConfig(ClusterConfig::Single{}));
}

// The handler is a plain function and can't capture, so errors are collected in a static. It
// outlives a test, hence the `clear()` before use.
std::vector<std::string>& handled_errors() {
  static std::vector<std::string> errors;
  return errors;
}

void record_error(kelvra_ecs::KelvraError error, kelvra_ecs::ErrorOrigin origin) {
  // Errors from other origins are dropped, so the count below is that of failed commands.
  if (origin.kind() == kelvra_ecs::ErrorOrigin::Kind::Command) handled_errors().push_back(error.to_string());
}

TEST(KelvraLight, AddClustersInsertOnDespawnedCameraGoesToDefaultHandler) {
  handled_errors().clear();
  kelvra_ecs::World world;
  world.insert_resource(kelvra_ecs::DefaultErrorHandler{&record_error});
  const Entity camera = world.spawn(Camera3d{}).id();
  auto system = kelvra_ecs::into_system<&add_clusters>();
  system.initialize(world);
  (void)system.run_without_applying_deferred(world);
  // The order matters: the system has seen the camera and queued its insert, and the entity goes
  // away before the queue is applied. The failure must reach the handler as one error naming the
  // entity.
  world.despawn(camera);
  system.apply_deferred(world);
  ASSERT_EQ(handled_errors().size(), 1U);
  EXPECT_NE(handled_errors()[0].find(fmt::format("{}", camera)), std::string::npos) << handled_errors()[0];
}

TEST(KelvraLight, ClusteredDecalBringsTransformVisibilityAndItsClass) {
  kelvra_ecs::World world;
  const Entity decal = world.spawn(ClusteredDecal{{}, 7}).id();
  EXPECT_NE(world.get<kelvra_transform::Transform>(decal), nullptr);
  EXPECT_NE(world.get<kelvra_transform::GlobalTransform>(decal), nullptr);
  EXPECT_NE(world.get<kelvra_camera::visibility::Visibility>(decal), nullptr);
  EXPECT_NE(world.get<kelvra_camera::visibility::InheritedVisibility>(decal), nullptr);
  EXPECT_NE(world.get<kelvra_camera::visibility::ViewVisibility>(decal), nullptr);
  const auto* classes = world.get<kelvra_camera::visibility::VisibilityClass>(decal);
  ASSERT_NE(classes, nullptr);
  // The size is checked first, since the next line dereferences `begin()`.
  ASSERT_EQ(classes->size(), 1U);
  EXPECT_EQ(*classes->begin(), kelvra_ecs::type_id<ClusterVisibilityClass>());
  EXPECT_EQ(world.get<ClusteredDecal>(decal)->tag, 7U);
}

}  // namespace
}  // namespace kelvra_light::cluster
