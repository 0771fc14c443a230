// Volumetric fog data between the worlds: the hull meshes, the extraction of fog cameras, fog
// volumes and volumetric lights into their render twins (with a parked main world), and the depth
// texture usage of the 3D cameras.

#include "kelvra_pbr/volumetric_fog.hpp"
#include "kelvra_pbr/volumetric_fog/render.hpp"

#include <kelvra_asset/assets.hpp>
#include <kelvra_camera/components/camera3d.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_image/image.hpp>
#include <kelvra_mesh/mesh.hpp>
#include <kelvra_render/main_world.hpp>
#include <kelvra_render/sync_world.hpp>
#include <kelvra_transform/global_transform.hpp>
#include <platform/gpu/format.hpp>
#include <platform/log/log.hpp>
#include <platform/testing/panic_text.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace kelvra_pbr::volumetric_fog::extract_test {
namespace {

using kelvra_ecs::Entity;
using kelvra_ecs::World;
using kelvra_light::FogVolume;
using kelvra_light::VolumetricFog;
using kelvra_light::VolumetricLight;
using kelvra_render::sync_world::RenderEntity;
using kelvra_transform::GlobalTransform;

// The lowest and highest position of a mesh on each axis, to rounding: the plane builder turns its
// square into place with a rotation.
void expect_extent(const kelvra_mesh::Mesh& mesh, vecmath::Vec3 low, vecmath::Vec3 high) {
  const auto positions = mesh.attribute(kelvra_mesh::Mesh::ATTRIBUTE_POSITION)->as_float3();
  ASSERT_TRUE(positions.has_value());
  vecmath::Vec3 lowest = vecmath::Vec3::splat(1e9F);
  vecmath::Vec3 highest = vecmath::Vec3::splat(-1e9F);
  for (const auto& [x, y, z] : *positions) {
    lowest = lowest.min({x, y, z});
    highest = highest.max({x, y, z});
  }
  EXPECT_LE((lowest - low).abs().max_element(), 1e-6F) << lowest.x << " " << lowest.y << " " << lowest.z;
  EXPECT_LE((highest - high).abs().max_element(), 1e-6F) << highest.x << " " << highest.y << " " << highest.z;
}

TEST(VolumetricFogHulls, ThePlaneSpansTwoUnitsFacingZAndTheCubeIsTheUnitBox) {
  const kelvra_mesh::Mesh plane = plane_hull_mesh();
  EXPECT_EQ(plane.count_vertices(), 4U);
  ASSERT_TRUE(plane.indices().has_value());
  EXPECT_EQ(plane.indices()->len(), 6U);
  expect_extent(plane, {-1.0F, -1.0F, 0.0F}, {1.0F, 1.0F, 0.0F});
  const auto normals = plane.attribute(kelvra_mesh::Mesh::ATTRIBUTE_NORMAL)->as_float3();
  ASSERT_TRUE(normals.has_value());
  for (const auto& normal : *normals) EXPECT_EQ(normal, (std::array<float, 3>{0.0F, 0.0F, 1.0F}));

  const kelvra_mesh::Mesh cube = cube_hull_mesh();
  EXPECT_EQ(cube.count_vertices(), 24U);
  ASSERT_TRUE(cube.indices().has_value());
  EXPECT_EQ(cube.indices()->len(), 36U);
  expect_extent(cube, vecmath::Vec3::splat(-0.5F), vecmath::Vec3::splat(0.5F));
}

// Main-world entities with render twins in a second world, and the extraction run with the main
// world parked in the render world, commands applied.
struct FogWorlds {
  FogWorlds() {
    render.insert_resource(kelvra_render::MainWorld(main));
    (void)extract.initialize(render);
    (void)render.remove_resource<kelvra_render::MainWorld>();
  }

  // A main-world entity holding `components` and a `RenderEntity` naming a fresh twin.
  template <class... C>
  std::pair<Entity, Entity> synced(C... components) {
    const Entity twin = render.spawn_empty().id();
    const Entity entity = main.spawn(std::tuple{RenderEntity{twin}, std::move(components)...}).id();
    return {entity, twin};
  }
  static VolumetricFog fog(std::uint32_t step_count) {
    VolumetricFog out;
    out.ambient_color = kelvra_color::Srgba{0.25F, 0.5F, 0.75F, 1.0F};
    out.ambient_intensity = 0.5F;
    out.jitter = 0.125F;
    out.step_count = step_count;
    return out;
  }
  // A twin holding what earlier frames gave a fog view.
  void give_view_state(Entity twin) {
    render.entity_mut(twin).insert(std::tuple{fog(8), ViewVolumetricFogPipelines{},
                                              ViewVolumetricFog{{ViewFogVolume{std::nullopt, 256, true}}}});
  }
  bool has_view_state(Entity twin) {
    const auto entity = render.entity(twin);
    return entity.get<VolumetricFog>() != nullptr || entity.get<ViewVolumetricFogPipelines>() != nullptr ||
           entity.get<ViewVolumetricFog>() != nullptr;
  }
  bool has_full_view_state(Entity twin) {
    const auto entity = render.entity(twin);
    return entity.get<VolumetricFog>() != nullptr && entity.get<ViewVolumetricFogPipelines>() != nullptr &&
           entity.get<ViewVolumetricFog>() != nullptr;
  }

  void run() {
    render.insert_resource(kelvra_render::MainWorld(main));
    const bool ran = static_cast<bool>(extract.run(render));
    (void)render.remove_resource<kelvra_render::MainWorld>();
    EXPECT_TRUE(ran);
  }
  // The warnings the run logged.
  std::vector<std::string> run_and_collect_warnings() {
    platform::log::CaptureLogs logs;
    run();
    std::vector<std::string> warnings;
    for (const auto& record : logs.records())
      if (record.level == platform::log::Level::Warn) warnings.push_back(record.message);
    return warnings;
  }

  World main;
  World render;
  decltype(kelvra_ecs::into_system<&extract_volumetric_fog>()) extract =
      kelvra_ecs::into_system<&extract_volumetric_fog>();
};

class VolumetricFogExtraction : public ::testing::Test, protected FogWorlds {};

TEST_F(VolumetricFogExtraction, WithoutALightFogCamerasAndVolumesLoseTheirRenderState) {
  const auto [camera, camera_twin] = synced(fog(16));
  const auto [gone_camera, gone_camera_twin] = synced(fog(16));
  const auto [volume, volume_twin] = synced(FogVolume{}, GlobalTransform::from_xyz(1.0F, 2.0F, 3.0F));
  const auto [gone_volume, gone_volume_twin] = synced(FogVolume{}, GlobalTransform{});
  give_view_state(camera_twin);
  render.entity_mut(volume_twin).insert(std::tuple{FogVolume{}, GlobalTransform::from_xyz(1.0F, 2.0F, 3.0F)});
  render.despawn(gone_camera_twin);
  render.despawn(gone_volume_twin);

  // One warning per missing twin: the three view components go in one command, and the other
  // removals still run.
  EXPECT_EQ(run_and_collect_warnings().size(), 2U);
  EXPECT_FALSE(has_view_state(camera_twin));
  EXPECT_EQ(render.entity(volume_twin).get<FogVolume>(), nullptr);
  ASSERT_NE(render.entity(volume_twin).get<GlobalTransform>(), nullptr);
  EXPECT_EQ(*render.entity(volume_twin).get<GlobalTransform>(), GlobalTransform::from_xyz(1.0F, 2.0F, 3.0F));

  // Every frame without a light does the same; a twin that no longer has the components is no
  // failure, so only the two missing twins warn again.
  EXPECT_EQ(run_and_collect_warnings().size(), 2U);
  EXPECT_FALSE(has_view_state(camera_twin));
  (void)camera;
  (void)gone_camera;
  (void)volume;
  (void)gone_volume;
}

TEST_F(VolumetricFogExtraction, WithALightOnlyFogCamerasGetTheCopyAndEveryDepthTextureBecomesSampleable) {
  const auto [light, light_twin] = synced(VolumetricLight{});
  const auto [fog_camera, fog_twin] = synced(fog(32), kelvra_camera::Camera3d{});
  const auto [plain_camera, plain_twin] = synced(kelvra_camera::Camera3d{});
  FogVolume settings;
  settings.density_factor = 0.75F;
  settings.light_tint = kelvra_color::Srgba{1.0F, 0.5F, 0.0F, 1.0F};
  const GlobalTransform placed = GlobalTransform::from_xyz(4.0F, 5.0F, 6.0F);
  const auto [volume, volume_twin] = synced(settings, placed);
  // Cameras' twins carry their extracted Camera3d; the plain one also a usage bit the GPU layer
  // does not know.
  kelvra_camera::Camera3d unknown_bits;
  unknown_bits.depth_texture_usages.field0 |= 1U << 30;
  render.entity_mut(fog_twin).insert(kelvra_camera::Camera3d{});
  render.entity_mut(plain_twin).insert(unknown_bits);

  run();
  ASSERT_NE(render.entity(fog_twin).get<VolumetricFog>(), nullptr);
  EXPECT_EQ(*render.entity(fog_twin).get<VolumetricFog>(), fog(32));
  EXPECT_EQ(render.entity(plain_twin).get<VolumetricFog>(), nullptr);
  EXPECT_NE(render.entity(light_twin).get<VolumetricLight>(), nullptr);
  ASSERT_NE(render.entity(volume_twin).get<FogVolume>(), nullptr);
  EXPECT_EQ(*render.entity(volume_twin).get<FogVolume>(), settings);
  ASSERT_NE(render.entity(volume_twin).get<GlobalTransform>(), nullptr);
  EXPECT_EQ(*render.entity(volume_twin).get<GlobalTransform>(), placed);

  // A later frame overwrites the copies with the main world's values.
  main.entity_mut(fog_camera).get_mut<VolumetricFog>()->step_count = 48;
  run();
  EXPECT_EQ(render.entity(fog_twin).get<VolumetricFog>()->step_count, 48U);

  using platform::gpu::TextureUsages;
  const auto usages = [&](Entity twin) {
    return render.entity(twin).get<kelvra_camera::Camera3d>()->depth_texture_usages.field0;
  };
  auto depth_usage = kelvra_ecs::into_system<&prepare_view_depth_textures_for_volumetric_fog>();
  (void)depth_usage.initialize(render);
  ASSERT_TRUE(depth_usage.run(render));
  constexpr auto ATTACHMENT = static_cast<std::uint32_t>(TextureUsages::RENDER_ATTACHMENT);
  constexpr auto SAMPLED = static_cast<std::uint32_t>(TextureUsages::TEXTURE_BINDING);
  EXPECT_EQ(SAMPLED, 4U);
  EXPECT_EQ(usages(fog_twin), ATTACHMENT | SAMPLED);
  EXPECT_EQ(usages(plain_twin), ATTACHMENT | SAMPLED | (1U << 30));

  // With no fog view left in the render world the usages stay as they are.
  render.entity_mut(fog_twin).remove<VolumetricFog>();
  render.entity_mut(plain_twin).insert(kelvra_camera::Camera3d{});
  ASSERT_TRUE(depth_usage.run(render));
  EXPECT_EQ(usages(plain_twin), ATTACHMENT);
  (void)light;
  (void)plain_camera;
  (void)volume;
}

TEST_F(VolumetricFogExtraction, ADensityTextureCopySharesTheImage) {
  (void)synced(VolumetricLight{});
  kelvra_asset::Assets<kelvra_image::Image> images;
  FogVolume textured;
  textured.density_texture = images.add(kelvra_image::Image{});
  const std::weak_ptr<kelvra_asset::StrongHandle> record = textured.density_texture->strong();
  const auto [with_texture, with_twin] = synced(std::move(textured), GlobalTransform{});
  const auto [without_texture, without_twin] = synced(FogVolume{}, GlobalTransform{});
  ASSERT_EQ(record.use_count(), 1);

  run();
  const FogVolume* copy = render.entity(with_twin).get<FogVolume>();
  ASSERT_NE(copy, nullptr);
  ASSERT_TRUE(copy->density_texture.has_value());
  EXPECT_EQ(copy->density_texture->strong(), record.lock());
  EXPECT_EQ(record.use_count(), 2);
  ASSERT_NE(render.entity(without_twin).get<FogVolume>(), nullptr);
  EXPECT_FALSE(render.entity(without_twin).get<FogVolume>()->density_texture.has_value());

  // The main-world volume going away leaves the render copy holding the image.
  ASSERT_TRUE(main.despawn(with_texture));
  EXPECT_EQ(record.use_count(), 1);
  (void)without_texture;
}

TEST(VolumetricFogExtractionSync, ACopiedEntityWithoutItsTwinStopsTheProgram) {
  struct Case {
    const char* message;
    // Spawns the entity to copy and answers its twin.
    Entity (*spawn)(FogWorlds&);
  };
  for (const Case& c :
       std::vector<Case>{{"Volumetric fog entity wasn't synced.",
                          [](FogWorlds& w) { return w.synced(FogWorlds::fog(4)).second; }},
                         {"Fog volume entity wasn't synced.",
                          [](FogWorlds& w) { return w.synced(FogVolume{}, GlobalTransform{}).second; }},
                         {"Volumetric light entity wasn't synced.",
                          [](FogWorlds& w) { return w.synced(VolumetricLight{}).second; }}}) {
    SCOPED_TRACE(c.message);
    FogWorlds worlds;
    // A light lets the copies run.
    (void)worlds.synced(VolumetricLight{});
    worlds.render.despawn(c.spawn(worlds));
    worlds.render.insert_resource(kelvra_render::MainWorld(worlds.main));
    EXPECT_EQ(platform::testing::panic_text([&] { (void)worlds.extract.run(worlds.render); }), c.message);
    (void)worlds.render.remove_resource<kelvra_render::MainWorld>();
  }
}

TEST_F(VolumetricFogExtraction, ACameraThatLosesItsFogStopsDrawingItWhileLightsExist) {
  (void)synced(VolumetricLight{});
  const auto [losing, losing_twin] = synced(fog(16));
  const auto [keeping, keeping_twin] = synced(fog(16));
  const auto [returning, returning_twin] = synced(fog(16));
  const auto [despawned, despawned_twin] = synced(fog(16));
  run();
  for (const Entity twin : {losing_twin, keeping_twin, returning_twin}) give_view_state(twin);

  main.entity_mut(losing).remove<VolumetricFog>();
  // Fog taken away and given back before the frame: the copy stays.
  main.entity_mut(returning).remove<VolumetricFog>();
  main.entity_mut(returning).insert(fog(24));
  // A despawned camera has no `RenderEntity` left: nothing is queued for it, no warning.
  ASSERT_TRUE(main.despawn(despawned));
  EXPECT_TRUE(run_and_collect_warnings().empty());

  EXPECT_FALSE(has_view_state(losing_twin));
  EXPECT_TRUE(has_full_view_state(keeping_twin));
  EXPECT_TRUE(has_full_view_state(returning_twin));
  EXPECT_EQ(render.entity(returning_twin).get<VolumetricFog>()->step_count, 24U);

  // The removal is read once: a later frame leaves the twin alone, and fog given back is copied.
  render.entity_mut(losing_twin).insert(ViewVolumetricFogPipelines{});
  run();
  EXPECT_NE(render.entity(losing_twin).get<ViewVolumetricFogPipelines>(), nullptr);
  main.entity_mut(losing).insert(fog(8));
  run();
  EXPECT_NE(render.entity(losing_twin).get<VolumetricFog>(), nullptr);

  // A camera that lost its fog while its twin is gone: one warning.
  main.entity_mut(keeping).remove<VolumetricFog>();
  render.despawn(keeping_twin);
  EXPECT_EQ(run_and_collect_warnings().size(), 1U);
  (void)despawned_twin;
}

}  // namespace
}  // namespace kelvra_pbr::volumetric_fog::extract_test
