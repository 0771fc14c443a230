// Volumetric fog on the software Vulkan driver: a box of fog over the grey plane, around the white
// cube, lit by the low shadow-casting sun that scatters into it. A 128 x 72 camera in front of the
// box sees the lit fog, the cube's shadow shaft through it, and the plane behind it. The
// picture is held to its golden image; the plane seen through the lit fog is brighter than beside
// the box, and the shaft, which the sun does not reach, is darker than the fog beside it.

#include <gtest/gtest.h>

#include <kelvra_camera/camera/camera.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_image/image.hpp>
#include <kelvra_light/directional_light.hpp>
#include <kelvra_light/volumetric.hpp>
#include <kelvra_mesh/components.hpp>
#include <kelvra_mesh/primitives/dim3/cuboid.hpp>
#include <kelvra_mesh/primitives/dim3/plane.hpp>
#include <kelvra_pbr/mesh_material.hpp>
#include <kelvra_pbr/pbr_material/standard_material.hpp>
#include <kelvra_transform/transform.hpp>
#include <platform/gpu/format.hpp>
#include <platform/vecmath/vec.hpp>

#include <cstdint>
#include <tuple>

#include "lit_scene.hpp"
#include "milestone_support.hpp"

namespace kelvra_internal::volumetric_fog_pixels_test {

namespace ms = milestone_support;
using kelvra_asset::Handle;
using kelvra_image::Image;
using kelvra_transform::Transform;
using vecmath::Vec3;

constexpr std::uint32_t WIDTH = 128;
constexpr std::uint32_t HEIGHT = 72;
constexpr int TOLERANCE = 3;

// A low sun from the right, so the cube's shadow runs through the fog to the left of it.
const Vec3 SUN_DIRECTION = Vec3{-0.8F, -0.35F, -0.2F}.normalize();

Handle<Image> spawn_fog_scene(kelvra_app::App& app) {
  Handle<Image> image = ms::target_image(app, WIDTH, HEIGHT, platform::gpu::TextureFormat::Rgba8UnormSrgb);
  kelvra_light::VolumetricFog fog;
  fog.ambient_intensity = 0.0F;
  fog.jitter = 0.0F;
  app.world()
      .entity_mut(lit_scene::spawn_camera(app, image, Vec3{0.0F, 2.5F, 8.0F}, Vec3{-0.5F, 0.8F, 0.0F}))
      .insert(fog);

  lit_scene::spawn_cube_and_plane(app);

  kelvra_light::DirectionalLight sun;
  sun.shadows_enabled = true;
  sun.illuminance = 2000.0F;
  (void)app.world().spawn(std::tuple{sun, kelvra_light::VolumetricLight{},
                                     Transform::from_rotation(lit_scene::facing(SUN_DIRECTION))});

  // The box: x from -4.5 to 1.5, y from 0 to 2.5, z from -2 to 2.
  kelvra_light::FogVolume volume;
  volume.density_factor = 0.3F;
  volume.light_intensity = 10.0F;
  Transform box = Transform::from_xyz(-1.5F, 1.25F, 0.0F);
  box.scale = Vec3{6.0F, 2.5F, 4.0F};
  (void)app.world().spawn(std::tuple{volume, box});
  return image;
}

TEST(VolumetricFogPixels, TheSunScattersInAFogBoxAndTheCubeCastsAShaftThroughIt) {
  if (!ms::vulkan_available()) GTEST_SKIP() << ms::NO_VULKAN;
  kelvra_app::App app = ms::vulkan_app();
  const Handle<Image> image = spawn_fog_scene(app);
  const ms::Picture picture = lit_scene::rendered(app, image, WIDTH, HEIGHT);
  ms::expect_golden(picture, "volumetric_fog_shaft", TOLERANCE, 0.005);
  // Seen through the lit fog right of the cube, the plane is brighter than beside the box.
  EXPECT_GT(picture.at(82, 38).r, picture.at(94, 38).r + 10);
  // The shaft left of the cube, which the sun does not reach, is darker than the fog beside it.
  EXPECT_LT(picture.at(58, 38).r + 4, picture.at(46, 38).r);
}

}  // namespace kelvra_internal::volumetric_fog_pixels_test
