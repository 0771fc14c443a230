/*
 * Builds the client's world in a headless app and checks it at three points: after one frame, when
 * setup has spawned its entities and the scenes are still loading; once the scenes are loaded and
 * instantiated; and when their files are missing or cut short. A helper struct owns the app, runs
 * setup at startup and steps frames until the loads succeed, fail or run out of time. Tests find
 * entities by scanning archetypes for a component and sort the result where the order matters.
 * Scene handles are compared by position, the avatar at index 0 and the six placed scenes after
 * it.
 */
#include "ostrel_client/world.hpp"
#include "ostrel_client/avatar.hpp"
#include "ostrel_client/scene_failure.hpp"
#include "ostrel_client/setup.hpp"
#include "scene_app.hpp"

#include <kelvra_animation/animation_plugin.hpp>
#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_asset/asset_app.hpp>
#include <kelvra_asset/asset_plugin.hpp>
#include <kelvra_camera/camera/camera.hpp>
#include <kelvra_camera/components/camera3d.hpp>
#include <kelvra_color/color.hpp>
#include <kelvra_ecs/entity/name.hpp>
#include <kelvra_ecs/hierarchy/hierarchy.hpp>
#include <kelvra_ecs/reflect/app_type_registry.hpp>
#include <kelvra_ecs/system/function_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_gltf/gltf_plugin.hpp>
#include <kelvra_image/image.hpp>
#include <kelvra_light/directional_light.hpp>
#include <kelvra_light/point_light.hpp>
#include <kelvra_light/spot_light.hpp>
#include <kelvra_mesh/components.hpp>
#include <kelvra_mesh/skinning.hpp>
#include <kelvra_pbr/mesh_material.hpp>
#include <kelvra_pbr/reflect/mesh_material.hpp>
#include <kelvra_pbr/reflect/standard_material.hpp>
#include <kelvra_render/view/msaa.hpp>
#include <kelvra_scene/components.hpp>
#include <kelvra_scene/scene.hpp>
#include <kelvra_scene/scene_plugin.hpp>
#include <kelvra_time/time.hpp>
#include <kelvra_transform/plugins.hpp>
#include <kelvra_transform/transform.hpp>
#include <platform/testing/temp_folder.hpp>
#include <platform/testing/wait.hpp>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace ostrel_client::world_test {

using kelvra_ecs::Entity;
using kelvra_ecs::World;
using kelvra_pbr::pbr_material::StandardMaterial;
using kelvra_transform::Transform;
using MaterialOfMesh = kelvra_pbr::mesh_material::MeshMaterial3d<StandardMaterial>;

// The cosine of half the angle of a half turn. The float nearest to pi/2 lies slightly above it,
// so the result is a tiny negative number instead of 0.
constexpr float HALF_TURN_W = -4.371139e-8F;
constexpr float NEAR = 1e-5F;

// The paths of the seven scenes, in the order they are loaded.
const std::vector<std::string>& scene_paths() {
  // The order is part of what is tested: index 0 is the avatar, which gets no root, and the root
  // at position i belongs to path i + 1.
  static const std::vector<std::string> paths{"avatars/body/lorvin-human-vbnd-v01.glb#Scene0",
                                              "kestry/public-exterior-12-0.glb#Scene0",
                                              "kestry/public-exterior-12-1.glb#Scene0",
                                              "kestry/public-exterior-12-2.glb#Scene0",
                                              "kestry/public-lobby-12.glb#Scene0",
                                              "arrival/accepted-arrival-12.glb#Scene0",
                                              "gaming/kestry-gaming.glb#Scene0"};
  return paths;
}

// What a headless client needs to load and spawn its scenes: task pools, assets over `root`, glTF
// import, scenes, transforms and animation, and the asset types the imports fill, without window or
// renderer. `setup` runs in `Startup`; a probe after it records what was loaded by then.
struct WorldApp {
  // Setup and the probe both run within the first update(), the probe one schedule later, so it
  // sees the load states as setup left them. The probe captures this, so the object must stay at
  // its address.
  explicit WorldApp(const std::string& root) {
    ostrel_client::scene_app::add_scene_plugins(app, root);
    app.init_resource<LoadedScenes>();
    app.add_systems(kelvra_app::Startup{}, kelvra_ecs::into_system<&setup>());
    app.add_systems(kelvra_app::PostStartup{},
                    kelvra_ecs::into_system([this](kelvra_ecs::Res<kelvra_asset::AssetServer> server,
                                                   kelvra_ecs::Res<LoadedScenes> scenes) {
                      // Turns the empty optional into a count, so that a probe that never ran
                      // differs from one that found nothing loaded.
                      loaded_after_startup = 0;
                      for (const auto& handle : scenes->handles) {
                        if (server->is_loaded_with_dependencies(handle.id())) ++*loaded_after_startup;
                      }
                    }));
    // The tests step the app through update() themselves, so the plugins' finishing stages are run
    // by hand as well.
    app.finish();
    app.cleanup();
  }

  // A copy would share or lose the probe's pointer to the original object, so copying is ruled
  // out.
  WorldApp(const WorldApp&) = delete;
  WorldApp& operator=(const WorldApp&) = delete;

  World& world() { return app.world(); }
  const kelvra_asset::AssetServer& server() { return app.world().resource<kelvra_asset::AssetServer>(); }
  const LoadedScenes& scenes() { return app.world().resource<LoadedScenes>(); }

  // Every entity that carries a `C`.
  template <class C>
  std::vector<Entity> with() {
    // The result follows the order of the archetypes, not of spawning: entities with different
    // component sets lie in different groups. Callers that compare by position sort it first.
    std::vector<Entity> out;
    const std::optional<kelvra_ecs::ComponentId> id = world().component_id<C>();
    // A component type the world has not registered has no id, and so no entity can carry it.
    if (!id) return out;
    for (const kelvra_ecs::Archetype& archetype : world().archetypes()) {
      if (!archetype.contains(*id)) continue;
      for (const kelvra_ecs::ArchetypeEntity& entry : archetype.entities()) out.push_back(entry.entity);
    }
    return out;
  }

  // Runs frames, 1 ms apart, until every scene is loaded with its dependencies; the paths of those
  // that are not, with their states, otherwise (after a failure, or when the wait's time limit
  // passed). The loads run on the IO task pool.
  std::string run_until_loaded() {
    // A scene counts as failed when its own load or a load anywhere among its dependencies failed.
    // A handle the server does not track gives no states and counts as not failed.
    const auto failed = [&] {
      return std::ranges::any_of(scenes().handles, [&](const auto& handle) {
        const auto states = server().get_load_states(handle.id());
        return states && (states->state.is_failed() || states->rec_deps_state.is_failed());
      });
    };
    const auto step = [&] {
      app.update();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    // Setup fills the scene handles during the first update, so one frame has to run before the
    // condition can say anything about them.
    step();
    // The wait also ends on the first failure, so a broken file does not use up the whole time
    // limit. The second world_loaded() then tells success from failure.
    if (platform::testing::step_until(step, [&] { return world_loaded(server(), scenes()) || failed(); }) &&
        world_loaded(server(), scenes())) {
      return {};
    }
    std::string why;
    for (const auto& handle : scenes().handles) {
      // Loaded scenes are left out, so the text lists just the ones that held the world back.
      if (server().is_loaded_with_dependencies(handle.id())) continue;
      const auto states = server().get_load_states(handle.id());
      why +=
          handle.path()->to_string() + ": " +
          (states ? states->state.debug_string() + ", dependencies " + states->rec_deps_state.debug_string()
                  : std::string("untracked")) +
          "\n";
    }
    return why;
  }

  // Runs frames, 1 ms apart, until no handle is still on its way (each loaded or failed), for the
  // loads a test means to fail; false when the wait's time limit passed first.
  bool run_until_settled() {
    const auto step = [&] {
      app.update();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    // Before setup has run there are no handles, and all_of over an empty list is true: without
    // this frame the wait would end at once.
    step();
    return platform::testing::step_until(step, [&] {
      return std::ranges::all_of(scenes().handles, [&](const auto& handle) {
        const auto states = server().get_load_states(handle.id());
        // Both states must be final, since a scene can finish its own load while its dependencies
        // are still under way. An untracked handle counts as unsettled.
        return states && states->state.is_final() && states->rec_deps_state.is_final();
      });
    });
  }

  kelvra_app::App app;
  // Empty until the probe has run, then the number of scenes that were loaded when Startup ended.
  std::optional<std::size_t> loaded_after_startup;
};

void expect_translation(const Transform& at, float x, float y, float z) {
  EXPECT_NEAR(at.translation.x, x, NEAR);
  EXPECT_NEAR(at.translation.y, y, NEAR);
  EXPECT_NEAR(at.translation.z, z, NEAR);
}

// A half turn about Y is (0, 1, 0, cos(pi/2)). It turns the viewing direction -Z into +Z.
void expect_half_turn(const Transform& at) {
  EXPECT_EQ(at.rotation.x, 0.0F);
  EXPECT_EQ(at.rotation.y, 1.0F);
  EXPECT_EQ(at.rotation.z, 0.0F);
  EXPECT_FLOAT_EQ(at.rotation.w, HALF_TURN_W);
}

void expect_unrotated(const Transform& at) {
  EXPECT_EQ(at.rotation.x, 0.0F);
  EXPECT_EQ(at.rotation.y, 0.0F);
  EXPECT_EQ(at.rotation.z, 0.0F);
  EXPECT_EQ(at.rotation.w, 1.0F);
}

// The largest |coordinate| of the mesh's positions along each axis: a centred box's half extents.
std::optional<vecmath::Vec3> half_extents(const kelvra_mesh::Mesh* mesh) {
  // A missing mesh, missing positions, another vertex format and an empty list all end as nullopt,
  // so callers have one case to report.
  if (mesh == nullptr) return std::nullopt;
  const kelvra_mesh::VertexAttributeValues* values = mesh->attribute(kelvra_mesh::Mesh::ATTRIBUTE_POSITION);
  if (values == nullptr) return std::nullopt;
  const auto positions = values->as_float3();
  if (!positions || positions->empty()) return std::nullopt;
  vecmath::Vec3 out{0.0F, 0.0F, 0.0F};
  // The corners of a centred box lie at plus and minus its half extent, so the largest absolute
  // value is that extent. A box reaching from 0 to 1.375 would give 1.375 instead of 0.6875, so an
  // off-centre mesh fails the check too.
  for (const auto& p : *positions) {
    out.x = std::max(out.x, std::abs(p[0]));
    out.y = std::max(out.y, std::abs(p[1]));
    out.z = std::max(out.z, std::abs(p[2]));
  }
  return out;
}

void expect_half_extents(const kelvra_mesh::Mesh* mesh, vecmath::Vec3 expected) {
  const std::optional<vecmath::Vec3> half = half_extents(mesh);
  // A failed ASSERT leaves just this helper; the calling test goes on with its next check.
  ASSERT_TRUE(half.has_value()) << "no box mesh";
  EXPECT_NEAR(half->x, expected.x, NEAR);
  EXPECT_NEAR(half->y, expected.y, NEAR);
  EXPECT_NEAR(half->z, expected.z, NEAR);
}

void expect_srgb(const kelvra_color::Color& color, float red, float green, float blue) {
  // The colour must be stored as sRGB: the same colour held in another space fails here instead of
  // being converted.
  const auto* srgb = color.get_if<kelvra_color::Srgba>();
  ASSERT_NE(srgb, nullptr) << color.variant_name();
  EXPECT_EQ(*srgb, (kelvra_color::Srgba{red, green, blue, 1.0F}));
}

TEST(ClientWorld, SetupQueuesTheWholeWorldBeforeAnySceneLoads) {
  WorldApp t(OSTREL_SMALL_ASSETS);
  // One frame is enough for setup and the probe, and the checks below describe the world at that
  // moment.
  t.app.update();
  World& world = t.world();

  // Seven loads, the avatar first and the gaming room last, none finished when Startup ended.
  ASSERT_EQ(t.loaded_after_startup, std::optional<std::size_t>(0));
  ASSERT_EQ(t.scenes().handles.size(), scene_paths().size());
  for (std::size_t i = 0; i < scene_paths().size(); ++i) {
    // Checked before the path is dereferenced, as a handle may have none.
    ASSERT_NE(t.scenes().handles[i].path(), nullptr);
    EXPECT_EQ(t.scenes().handles[i].path()->to_string(), scene_paths()[i]);
  }
  const auto* avatar = world.get_resource<avatar::AvatarScene>();
  ASSERT_NE(avatar, nullptr);
  // The avatar resource refers to the same asset as the first handle, so waiting for the scenes
  // covers the avatar model as well.
  EXPECT_EQ(avatar->handle.id(), t.scenes().handles[0].id());

  // Six roots in load order (the avatar has none), all at one spot; only the arrival unrotated, only
  // the gaming room named.
  std::vector<Entity> roots = t.with<kelvra_scene::SceneRoot>();
  // Asserted first, because the loop below uses i + 1 as an index into the seven paths and
  // handles.
  ASSERT_EQ(roots.size(), 6U);
  // The named root has a component the others lack and so sits in another archetype; sorting by
  // entity index puts the roots back into one sequence.
  std::ranges::sort(roots, {}, [](Entity e) { return e.index(); });
  for (std::size_t i = 0; i < roots.size(); ++i) {
    SCOPED_TRACE(scene_paths()[i + 1]);
    EXPECT_EQ(world.get<kelvra_scene::SceneRoot>(roots[i])->handle.id(), t.scenes().handles[i + 1].id());
    const Transform& at = *world.get<Transform>(roots[i]);
    expect_translation(at, 0.0F, -0.24F, -369.5F);
    EXPECT_EQ(at.scale, (vecmath::Vec3{1.0F, 1.0F, 1.0F}));
    // Root 4 belongs to path 5, the arrival.
    if (i == 4) {
      expect_unrotated(at);
    } else {
      expect_half_turn(at);
    }
    const auto* name = world.get<kelvra_ecs::Name>(roots[i]);
    // Root 5 belongs to path 6, the gaming room.
    if (i == 5) {
      ASSERT_NE(name, nullptr);
      EXPECT_EQ(name->as_str(), "Ground gaming salon");
    } else {
      EXPECT_EQ(name, nullptr);
    }
  }

  // One shadowed directional light, four unshadowed lamps.
  const std::vector<Entity> suns = t.with<kelvra_light::DirectionalLight>();
  ASSERT_EQ(suns.size(), 1U);
  const auto& sun = *world.get<kelvra_light::DirectionalLight>(suns[0]);
  EXPECT_EQ(sun.color, kelvra_color::Color(kelvra_color::LinearRgba{1.0F, 1.0F, 1.0F, 1.0F}));
  EXPECT_EQ(sun.illuminance, 3000.0F);
  EXPECT_TRUE(sun.shadows_enabled);
  EXPECT_TRUE(sun.affects_lightmapped_mesh_diffuse);
  EXPECT_EQ(sun.shadow_depth_bias, 0.02F);
  EXPECT_EQ(sun.shadow_normal_bias, 1.8F);
  const Transform& sun_at = *world.get<Transform>(suns[0]);
  expect_translation(sun_at, 0.0F, 0.0F, 0.0F);
  EXPECT_NEAR(sun_at.rotation.x, -0.372026F, NEAR);
  EXPECT_NEAR(sun_at.rotation.y, -0.272192F, NEAR);
  EXPECT_NEAR(sun_at.rotation.z, 0.115081F, NEAR);
  EXPECT_NEAR(sun_at.rotation.w, 0.879923F, NEAR);
  // A directional light shines along its local -Z. With the quaternion above, z becomes -(1 - 2 *
  // (0.3720² + 0.2722²)), about -0.575, and y is negative, so the light falls downwards. The
  // expected values have four decimals, hence the wider tolerance.
  const vecmath::Vec3 shine = sun_at.rotation * vecmath::Vec3{0.0F, 0.0F, -1.0F};
  EXPECT_NEAR(shine.x, 0.5646F, 1e-4F);
  EXPECT_NEAR(shine.y, -0.5921F, 1e-4F);
  EXPECT_NEAR(shine.z, -0.5750F, 1e-4F);

  struct Lamp {
    float intensity;
    float range;
    vecmath::Vec3 at;
  };
  // Listed in spawn order, since the lamps found are sorted by entity index before they are
  // compared with this table.
  const Lamp lamps[] = {{33750.0F, 24.0F, {0.0F, 13.95F, -356.9F}},
                        {3500.0F, 5.8F, {-9.8F, 10.5F, -368.78F}},
                        {16250.0F, 18.0F, {-9.0F, 12.0F, -330.0F}},
                        {16250.0F, 18.0F, {9.0F, 12.0F, -330.0F}}};
  std::vector<Entity> points = t.with<kelvra_light::PointLight>();
  ASSERT_EQ(points.size(), std::size(lamps));
  std::ranges::sort(points, {}, [](Entity e) { return e.index(); });
  for (std::size_t i = 0; i < points.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& light = *world.get<kelvra_light::PointLight>(points[i]);
    expect_srgb(light.color, 1.0F, 0.75F, 0.5F);
    EXPECT_EQ(light.intensity, lamps[i].intensity);
    EXPECT_EQ(light.range, lamps[i].range);
    EXPECT_EQ(light.radius, 0.0F);
    EXPECT_FALSE(light.shadows_enabled);
    EXPECT_TRUE(light.affects_lightmapped_mesh_diffuse);
    EXPECT_EQ(light.shadow_depth_bias, 0.08F);
    EXPECT_EQ(light.shadow_normal_bias, 0.6F);
    EXPECT_EQ(light.shadow_map_near_z, 0.1F);
    const Transform& at = *world.get<Transform>(points[i]);
    expect_translation(at, lamps[i].at.x, lamps[i].at.y, lamps[i].at.z);
    expect_unrotated(at);
  }

  // The door: two leaves at the origin with meshes of their own and one material; three frame pieces
  // with the other material.
  const auto& meshes = world.resource<kelvra_asset::Assets<kelvra_mesh::Mesh>>();
  const auto& materials = world.resource<kelvra_asset::Assets<StandardMaterial>>();
  std::vector<Entity> leaves = t.with<DoorLeaf>();
  ASSERT_EQ(leaves.size(), 2U);
  // Sorted by the leaf's own index and not by entity, so the two checks below also show that the
  // indices are 0 and 1 without a duplicate.
  std::ranges::sort(leaves, {}, [&](Entity e) { return world.get<DoorLeaf>(e)->index; });
  EXPECT_EQ(world.get<DoorLeaf>(leaves[0])->index, 0U);
  EXPECT_EQ(world.get<DoorLeaf>(leaves[1])->index, 1U);
  const auto leaf_material = world.get<MaterialOfMesh>(leaves[0])->handle.id();
  EXPECT_EQ(world.get<MaterialOfMesh>(leaves[1])->handle.id(), leaf_material);
  for (const Entity leaf : leaves) {
    // Setup does not pose the leaves; the world sync gives them their place from the door angle.
    EXPECT_EQ(*world.get<Transform>(leaf), Transform{});
    // The leaf is 1.375 wide, 3.405 high and 0.36 thick. Half its width is also the distance
    // between its centre and its hinge in the sync's door poses.
    expect_half_extents(meshes.get(world.get<kelvra_mesh::Mesh3d>(leaf)->handle.id()),
                        {0.6875F, 1.7025F, 0.18F});
  }
  const StandardMaterial& leaf_look = *materials.get(leaf_material);
  expect_srgb(leaf_look.base_color, 0.28F, 0.17F, 0.09F);
  EXPECT_EQ(leaf_look.perceptual_roughness, 0.6F);

  // Scene instances may already hang below their roots; the frame pieces stand on their own.
  std::vector<Entity> frame;
  for (const Entity e : t.with<kelvra_mesh::Mesh3d>()) {
    // A mesh that came with a scene hangs below a root and has a ChildOf; without that test the
    // count would depend on how far the scene spawner has got.
    if (world.get<DoorLeaf>(e) == nullptr && world.get<kelvra_ecs::ChildOf>(e) == nullptr) frame.push_back(e);
  }
  ASSERT_EQ(frame.size(), 3U);
  std::ranges::sort(frame, {}, [](Entity e) { return e.index(); });
  const auto frame_material = world.get<MaterialOfMesh>(frame[0])->handle.id();
  EXPECT_NE(frame_material, leaf_material);
  const vecmath::Vec3 frame_at[] = {
      {-2.3145F, 12.06F, -328.16F}, {2.3145F, 12.06F, -328.16F}, {0.0F, 13.795F, -328.16F}};
  // The pieces fit together: the side pieces reach inwards to 2.3145 - 0.9355 = 1.379, which is
  // the half width of the top piece. Sides and top end at the same height, 12.06 + 3.3 = 13.795 +
  // 1.565 = 15.36.
  const vecmath::Vec3 frame_half[] = {
      {0.9355F, 3.3F, 0.74F}, {0.9355F, 3.3F, 0.74F}, {1.379F, 1.565F, 0.74F}};
  // Collects the mesh ids of all five door pieces, starting with the two leaves.
  std::vector<kelvra_asset::AssetId<kelvra_mesh::Mesh>> door_meshes{
      world.get<kelvra_mesh::Mesh3d>(leaves[0])->handle.id(),
      world.get<kelvra_mesh::Mesh3d>(leaves[1])->handle.id()};
  for (std::size_t i = 0; i < frame.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(world.get<MaterialOfMesh>(frame[i])->handle.id(), frame_material);
    const Transform& at = *world.get<Transform>(frame[i]);
    expect_translation(at, frame_at[i].x, frame_at[i].y, frame_at[i].z);
    expect_unrotated(at);
    const auto mesh_id = world.get<kelvra_mesh::Mesh3d>(frame[i])->handle.id();
    door_meshes.push_back(mesh_id);
    expect_half_extents(meshes.get(mesh_id), frame_half[i]);
  }
  // Equal ids become neighbours once sorted, so adjacent_find discovers any mesh used twice.
  std::ranges::sort(door_meshes);
  const bool shared = std::ranges::adjacent_find(door_meshes) != door_meshes.end();
  EXPECT_FALSE(shared) << "door pieces share a mesh";
  const StandardMaterial& frame_look = *materials.get(frame_material);
  expect_srgb(frame_look.base_color, 0.75F, 0.68F, 0.53F);
  EXPECT_EQ(frame_look.perceptual_roughness, 0.5F);
  // Compared with a default material: setup is expected to leave these two values alone.
  EXPECT_EQ(frame_look.metallic, StandardMaterial{}.metallic);
  EXPECT_EQ(frame_look.reflectance, StandardMaterial{}.reflectance);

  // The walker: the one camera, four samples, at the start spot looking towards +Z.
  const std::vector<Entity> walkers = t.with<Walker>();
  ASSERT_EQ(walkers.size(), 1U);
  // Equal lists mean that the walker is the one entity with a 3D camera.
  EXPECT_EQ(t.with<kelvra_camera::Camera3d>(), walkers);
  EXPECT_EQ(*world.get<kelvra_camera::Camera3d>(walkers[0]), kelvra_camera::Camera3d{});
  ASSERT_NE(world.get<kelvra_render::view::Msaa>(walkers[0]), nullptr);
  EXPECT_EQ(*world.get<kelvra_render::view::Msaa>(walkers[0]), kelvra_render::view::Msaa::Sample4);
  const Transform& eye = *world.get<Transform>(walkers[0]);
  expect_translation(eye, 0.0F, 10.57F, -344.0F);
  expect_half_turn(eye);
  // Stricter than expect_half_turn, which allows w a few units in the last place.
  EXPECT_EQ(eye.rotation.w, HALF_TURN_W);

  // Nothing of it hangs below anything.
  std::vector<Entity> spawned = roots;
  for (const auto& group : {suns, points, leaves, frame, walkers})
    spawned.insert(spawned.end(), group.begin(), group.end());
  // Six roots, one sun, four lamps, two leaves, three frame pieces and one walker make 17.
  EXPECT_EQ(spawned.size(), 17U);
  for (const Entity e : spawned) EXPECT_EQ(world.get<kelvra_ecs::ChildOf>(e), nullptr) << e.index();

  // Loading is awaited last, because the checks above describe the world before its scenes have
  // arrived.
  const std::string unloaded = t.run_until_loaded();
  EXPECT_TRUE(unloaded.empty()) << "scenes not loaded with their dependencies:\n" << unloaded;
}

// The name becomes the suffix of the test's name and the root is the asset folder the app loads
// from.
struct AssetSet {
  const char* name;
  const char* root;
};

class ClientWorldLoads : public ::testing::TestWithParam<AssetSet> {};

TEST_P(ClientWorldLoads, EverySceneLoadsAndNoInstanceBringsACameraOrALight) {
  WorldApp t(GetParam().root);
  const std::string unloaded = t.run_until_loaded();
  ASSERT_TRUE(unloaded.empty()) << "scenes not loaded with their dependencies:\n" << unloaded;
  // With everything loaded there must be no failure to report.
  EXPECT_EQ(failed_scene_message(t.server(), t.scenes(), GetParam().root), std::nullopt);

  // The scene spawner fills each root in the frames after its scene loaded.
  const std::vector<Entity> roots = t.with<kelvra_scene::SceneRoot>();
  ASSERT_EQ(roots.size(), 6U);
  const auto filled = [&] {
    // A root without children has no Children component, so its presence shows that the instance
    // was spawned below the root.
    return std::ranges::all_of(
        roots, [&](Entity root) { return t.world().get<kelvra_ecs::Children>(root) != nullptr; });
  };
  ASSERT_TRUE(platform::testing::step_until([&] { t.app.update(); }, filled))
      << "a loaded scene was never instantiated";

  // Equal lists rule out a camera from a scene file: it would be an entity with a Camera but no
  // Walker.
  EXPECT_EQ(t.with<kelvra_camera::camera::Camera>(), t.with<Walker>());
  // One sun and four lamps are what setup itself spawns, so any light brought in by a scene would
  // raise these counts.
  EXPECT_EQ(t.with<kelvra_light::DirectionalLight>().size(), 1U);
  EXPECT_EQ(t.with<kelvra_light::PointLight>().size(), 4U);
  EXPECT_TRUE(t.with<kelvra_light::SpotLight>().empty());
}

INSTANTIATE_TEST_SUITE_P(AssetSets, ClientWorldLoads,
                         ::testing::Values(AssetSet{"Small", OSTREL_SMALL_ASSETS},
                                           AssetSet{"Full", OSTREL_FULL_ASSETS}),
                         [](const ::testing::TestParamInfo<AssetSet>& info) {
                           // Googletest accepts letters, digits and underscores in these names, so
                           // a new asset set needs a plain name.
                           return std::string(info.param.name);
                         });

// The message names the scene and gives the reason on one line, also for an asset folder whose name
// holds control characters (a line feed, ESC): they are shown escaped.
TEST(ClientWorld, ScenesThatCannotLoadLeaveTheWorldWaiting) {
  for (const std::string_view prefix : {"ostrel-world", "ostrel-world\x1B[2J\nline"}) {
    SCOPED_TRACE(prefix);
    // A root with the lobby cut short after its header and every other file missing.
    platform::testing::TempFolder root{prefix};
    // Just this folder is created; the avatar, arrival and gaming paths do not exist at all.
    std::filesystem::create_directories(root / "kestry");
    std::ifstream whole(std::string(OSTREL_SMALL_ASSETS) + "/kestry/public-lobby-12.glb", std::ios::binary);
    // A GLB file opens with a 12-byte header and an 8-byte chunk header, so 20 bytes announce the
    // first chunk and hold none of its content.
    std::string head(20, '\0');
    whole.read(head.data(), static_cast<std::streamsize>(head.size()));
    // Makes sure the source file was there and long enough; otherwise the copy would be broken in
    // a different way than intended.
    ASSERT_EQ(whole.gcount(), 20);
    // The stream is a temporary that closes at the end of the statement, so the bytes are written
    // before the app starts to read.
    std::ofstream(root / "kestry/public-lobby-12.glb", std::ios::binary) << head;

    WorldApp t(root.path());
    ASSERT_TRUE(t.run_until_settled()) << "a load never ended";
    // Failed loads keep their handles, so the list stays complete and in load order.
    EXPECT_EQ(t.scenes().handles.size(), 7U);
    EXPECT_FALSE(world_loaded(t.server(), t.scenes()));
    for (const auto& handle : t.scenes().handles) {
      EXPECT_FALSE(t.server().is_loaded_with_dependencies(handle.id())) << handle.path()->to_string();
    }
    // The first scene in load order is the one named: the avatar model, whose file is missing, with
    // the reader's whole error; the lobby's cut file would give the loader's words.
    const auto message = failed_scene_message(t.server(), t.scenes(), root.path());
    ASSERT_TRUE(message.has_value());
    const std::string avatar = std::string(root.path()) + "/avatars/body/lorvin-human-vbnd-v01.glb";
    // The format {:?} quotes the path and escapes its control characters, so the line feed in the
    // second folder name appears as a backslash and an n.
    const std::string named = fmt::format("Cannot load scene {:?}: ", avatar);
    EXPECT_TRUE(message->starts_with(named)) << *message;
    // The search starts behind the quoted path, so it has to find the file name again in the
    // reason itself.
    EXPECT_NE(message->find("avatars/body/lorvin-human-vbnd-v01.glb", named.size()), std::string::npos)
        << *message;
    EXPECT_TRUE(message->ends_with("\n")) << *message;
    // Together with the check above this leaves the closing line feed as the only one: none from
    // the folder name got through unescaped.
    EXPECT_EQ(std::count(message->begin(), message->end(), '\n'), 1) << *message;
    EXPECT_EQ(message->find('\x1B'), std::string::npos) << *message;
    // The rest of the world stands regardless.
    EXPECT_EQ(t.with<kelvra_scene::SceneRoot>().size(), 6U);
    EXPECT_EQ(t.with<Walker>().size(), 1U);
    EXPECT_EQ(t.with<DoorLeaf>().size(), 2U);
  }
}

}  // namespace ostrel_client::world_test
