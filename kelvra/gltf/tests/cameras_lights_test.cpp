/*
 * Checks how parsed glTF cameras and lights turn into engine values and entities. The first two
 * tests call camera_projection and light_component on hand-built records and compare the results
 * field by field or whole, with exact float equality, so a changed default or conversion factor
 * fails. The last two run spawn_light and insert_camera against a real world and look up the
 * components by entity. Each record starts from its defaults and sets just the members the case is
 * about.
 */
#include "kelvra_gltf/loader/cameras_lights.hpp"

#include <kelvra_camera/camera/camera.hpp>
#include <kelvra_camera/components/camera3d.hpp>
#include <kelvra_color/color.hpp>
#include <kelvra_color/srgba.hpp>
#include <kelvra_ecs/entity/name.hpp>
#include <kelvra_ecs/hierarchy/hierarchy.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_gltf/assets/extras.hpp>

#include <gtest/gtest.h>

#include <optional>

namespace kelvra_gltf::loader::cameras_lights_test {

using kelvra_camera::projection::OrthographicProjection;
using kelvra_camera::projection::PerspectiveProjection;
using kelvra_camera::projection::Projection;
using platform::gltf::Camera;
using platform::gltf::CameraType;
using platform::gltf::Light;
using platform::gltf::LightType;

// Optional members have fixed fallbacks: without zfar the far plane is 1000, and without
// aspect_ratio the ratio is 1. Field of view and near plane are taken over unchanged.
TEST(GltfCamerasLights, CameraProjections) {
  Camera bare;
  bare.perspective = platform::gltf::Perspective{.aspect_ratio = std::nullopt, .yfov = 0.7F, .zfar = std::nullopt, .znear = 0.05F};
  PerspectiveProjection defaults;
  defaults.fov = 0.7F;
  defaults.near = 0.05F;
  defaults.far = 1000.0F;
  defaults.aspect_ratio = 1.0F;
  EXPECT_EQ(camera_projection(bare), std::optional<Projection>(defaults));

  // Differs from bare just in the two optional members, so it shows that given values win over the
  // fallbacks: far 50 instead of 1000, ratio 1.5 instead of 1.
  Camera full = bare;
  full.perspective->zfar = 50.0F;
  full.perspective->aspect_ratio = 1.5F;
  defaults.far = 50.0F;
  defaults.aspect_ratio = 1.5F;
  EXPECT_EQ(camera_projection(full), std::optional<Projection>(defaults));

  // `ymag` is not used: the height follows the window.
  Camera orthographic;
  orthographic.type = CameraType::Orthographic;
  orthographic.orthographic = platform::gltf::Orthographic{.xmag = 5.0F, .ymag = 2.0F, .zfar = 80.0F, .znear = 0.5F};
  // Starting from the 3D default means that fields the glTF camera says nothing about must keep
  // their default values for the comparison to hold.
  OrthographicProjection expected = OrthographicProjection::default_3d();
  expected.near = 0.5F;
  expected.far = 80.0F;
  // xmag 5.0 goes in as it is, without doubling or halving.
  expected.scaling_mode = kelvra_camera::projection::ScalingMode::FixedHorizontal{5.0F};
  EXPECT_EQ(camera_projection(orthographic), std::optional<Projection>(expected));
  // The size is carried by the scaling mode alone; scale stays at 1.
  EXPECT_EQ(expected.scale, 1.0F);

  // A camera without the member its type names (a hand-built document) has no projection.
  Camera missing;
  missing.type = CameraType::Orthographic;
  // A perspective block is present here on purpose: it must not be used as a fallback when the
  // type says orthographic.
  missing.perspective = bare.perspective;
  EXPECT_EQ(camera_projection(missing), std::nullopt);
}

TEST(GltfCamerasLights, LightComponents) {
  Light point;  // intensity 1, no range
  point.color = {1.0F, 0.5F, 0.0F};
  const auto p = std::get<kelvra_light::PointLight>(light_component(point));
  // Intensity is multiplied by 4π: 1 × 12.566371.
  EXPECT_EQ(p.intensity, 12.566371F);
  // A light without a range gets 20.
  EXPECT_EQ(p.range, 20.0F);
  EXPECT_EQ(p.radius, 0.0F);
  // Colours stay sRGB, not linear.
  EXPECT_EQ(p.color, kelvra_color::Color(kelvra_color::Srgba{1.0F, 0.5F, 0.0F, 1.0F}));
  EXPECT_FALSE(p.shadows_enabled);
  EXPECT_EQ(p.shadow_depth_bias, 0.08F);
  EXPECT_EQ(p.shadow_normal_bias, 0.6F);
  EXPECT_EQ(p.shadow_map_near_z, 0.1F);

  Light spot;
  spot.type = LightType::Spot;
  spot.range = 5.0F;
  spot.intensity = 2.0F;
  spot.inner_cone_angle = 0.25F;
  spot.outer_cone_angle = 0.5F;
  const auto s = std::get<kelvra_light::SpotLight>(light_component(spot));
  EXPECT_EQ(s.range, 5.0F);
  EXPECT_EQ(s.radius, 5.0F);
  // The spot light uses the same 4π factor as the point light, so 2 gives about 25.13; the cone
  // angles do not enter the figure.
  EXPECT_EQ(s.intensity, (2.0F * 3.1415927F) * 4.0F);
  EXPECT_EQ(s.inner_angle, 0.25F);
  EXPECT_EQ(s.outer_angle, 0.5F);
  EXPECT_EQ(s.shadow_depth_bias, 0.02F);
  // Without a range the two fields part ways: range falls back to 20 while radius becomes 0, not
  // 20.
  spot.range.reset();
  const auto unbounded = std::get<kelvra_light::SpotLight>(light_component(spot));
  EXPECT_EQ(unbounded.range, 20.0F);
  EXPECT_EQ(unbounded.radius, 0.0F);

  Light sun;
  sun.type = LightType::Directional;
  sun.intensity = 3.0F;
  const auto d = std::get<kelvra_light::DirectionalLight>(light_component(sun));
  // Directional intensity is passed on without the 4π factor: 3 stays 3.
  EXPECT_EQ(d.illuminance, 3.0F);
  EXPECT_EQ(d.color, kelvra_color::Color(kelvra_color::Srgba{1.0F, 1.0F, 1.0F, 1.0F}));
  EXPECT_TRUE(d.affects_lightmapped_mesh_diffuse);
}

TEST(GltfCamerasLights, LightEntitiesCarryNameAndExtrasOnlyWhenPresent) {
  kelvra_ecs::World world;
  const kelvra_ecs::Entity node = world.spawn_empty().id();
  Light bare;
  bare.type = LightType::Directional;
  const kelvra_ecs::Entity plain = spawn_light(world, node, bare);
  EXPECT_EQ(world.get<kelvra_ecs::ChildOf>(plain)->parent(), node);
  EXPECT_NE(world.get<kelvra_light::DirectionalLight>(plain), nullptr);
  // A null pointer means the component is absent, which differs from an empty name or empty extras
  // being stored.
  EXPECT_EQ(world.get<kelvra_ecs::Name>(plain), nullptr);
  EXPECT_EQ(world.get<assets::GltfExtras>(plain), nullptr);

  Light named = bare;
  named.name = "Sun";
  // Extras are raw JSON text and must arrive byte for byte, including the space after the colon.
  named.extras = R"({"warm": true})";
  const kelvra_ecs::Entity full = spawn_light(world, node, named);
  EXPECT_EQ(world.get<kelvra_ecs::Name>(full)->as_str(), "Sun");
  EXPECT_EQ(world.get<assets::GltfExtras>(full)->value, R"({"warm": true})");
}

TEST(GltfCamerasLights, CameraBundleOnTheNodeAndOnlyTheFirstIsActive) {
  kelvra_ecs::World world;
  Camera camera;
  camera.perspective = platform::gltf::Perspective{.aspect_ratio = std::nullopt, .yfov = 1.0F, .zfar = std::nullopt, .znear = 0.1F};
  const kelvra_transform::Transform local = kelvra_transform::Transform::from_xyz(1.0F, 2.0F, 3.0F);
  // Shared by both calls and owned by the caller. The first call finds it false, makes its camera
  // active and leaves it true; the second finds it true and inserts an inactive camera.
  bool taken = false;
  const kelvra_ecs::Entity first = world.spawn(local).id();
  const kelvra_ecs::Entity second = world.spawn(local).id();
  insert_camera(world, first, camera, local, taken);
  insert_camera(world, second, camera, local, taken);
  EXPECT_TRUE(taken);
  EXPECT_TRUE(world.get<kelvra_camera::camera::Camera>(first)->is_active);
  EXPECT_FALSE(world.get<kelvra_camera::camera::Camera>(second)->is_active);
  EXPECT_NE(world.get<kelvra_camera::Camera3d>(first), nullptr);
  EXPECT_EQ(*world.get<kelvra_transform::Transform>(first), local);
  EXPECT_EQ(*world.get<Projection>(first), *camera_projection(camera));
}

}  // namespace kelvra_gltf::loader::cameras_lights_test
