// Distance fog on the software Vulkan driver: sunlit cubes from 10 to 150 units away, drawn forward
// by two cameras at the same place into 128 x 72 images, one with linear fog from 0 to 100 units
// and one without. The fogged picture is held to its golden image, and at each cube's centre to
// the clear picture blended towards the fog colour by the linear fog factor of that pixel's
// distance.

#include <gtest/gtest.h>

#include <kelvra_camera/camera/camera.hpp>
#include <kelvra_camera/components/camera3d.hpp>
#include <kelvra_camera/projection/perspective.hpp>
#include <kelvra_camera/projection/projection.hpp>
#include <kelvra_color/linear_rgba.hpp>
#include <kelvra_core_pipeline/tonemapping/settings.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_image/image.hpp>
#include <kelvra_light/directional_light.hpp>
#include <kelvra_mesh/components.hpp>
#include <kelvra_mesh/primitives/dim3/cuboid.hpp>
#include <kelvra_pbr/fog.hpp>
#include <kelvra_pbr/mesh_material.hpp>
#include <kelvra_pbr/pbr_material/standard_material.hpp>
#include <kelvra_render/view/msaa.hpp>
#include <kelvra_transform/transform.hpp>
#include <platform/gpu/format.hpp>
#include <platform/vecmath/vec.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "lit_scene.hpp"
#include "milestone_support.hpp"

namespace kelvra_internal::fog_pixels_test {

namespace ms = milestone_support;
using kelvra_asset::Handle;
using kelvra_image::Image;
using kelvra_pbr::fog::DistanceFog;
using kelvra_pbr::fog::FogFalloff;
using kelvra_transform::Transform;
using platform::gui::testing::Rgb;
using vecmath::Vec3;

constexpr std::uint32_t WIDTH = 128;
constexpr std::uint32_t HEIGHT = 72;
constexpr int TOLERANCE = 2;
constexpr float FOG_START = 0.0F;
constexpr float FOG_END = 100.0F;
const kelvra_color::LinearRgba FOG_COLOUR{0.3F, 0.45F, 0.8F, 1.0F};

// The cubes' distances from the camera and their directions, left to right across the picture and
// a little up or down, each cube's edge a twelfth of its distance so that all look about as large.
constexpr std::array<float, 7> DISTANCES{10.0F, 30.0F, 50.0F, 75.0F, 100.0F, 125.0F, 150.0F};
constexpr std::array<float, 7> AZIMUTHS{-0.48F, -0.32F, -0.16F, 0.0F, 0.16F, 0.32F, 0.48F};
constexpr std::array<float, 7> ELEVATIONS{0.1F, -0.1F, 0.1F, -0.1F, 0.1F, -0.1F, 0.1F};

Vec3 direction_of(std::size_t cube) {
  const float a = AZIMUTHS[cube], e = ELEVATIONS[cube];
  return Vec3{std::sin(a) * std::cos(e), std::sin(e), -std::cos(a) * std::cos(e)};
}

double linear_of(std::uint8_t srgb) {
  const double v = srgb / 255.0;
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// The fog's share of a colour at `distance`: none up to the start, all from the end on.
double linear_fog_factor(double distance) {
  return 1.0 - std::clamp((FOG_END - distance) / (FOG_END - FOG_START), 0.0, 1.0);
}

TEST(FogPixels, LinearFogBlendsEachCubeTowardsTheFogColourByItsDistance) {
  if (!ms::vulkan_available()) GTEST_SKIP() << ms::NO_VULKAN;
  kelvra_app::App app = ms::vulkan_app();
  kelvra_camera::projection::PerspectiveProjection perspective;
  // Both cameras stand at the origin looking down -z; the one drawn first gets the fog.
  std::array<Handle<Image>, 2> images;
  for (std::size_t i = 0; i < 2; ++i) {
    images[i] = ms::target_image(app, WIDTH, HEIGHT, platform::gpu::TextureFormat::Rgba8UnormSrgb);
    kelvra_camera::camera::Camera camera =
        ms::image_camera(images[i], kelvra_color::LinearRgba{0.0F, 0.0F, 0.0F, 1.0F});
    camera.order = static_cast<std::ptrdiff_t>(i);
    auto entity = app.world().spawn(std::tuple{
        kelvra_camera::components::Camera3d{}, std::move(camera),
        kelvra_camera::projection::Projection(perspective),
        kelvra_core_pipeline::tonemapping::Tonemapping(kelvra_core_pipeline::tonemapping::Tonemapping::None),
        kelvra_core_pipeline::tonemapping::DebandDither(
            kelvra_core_pipeline::tonemapping::DebandDither::Disabled),
        kelvra_render::view::Msaa(kelvra_render::view::Msaa::Off), Transform::from_xyz(0.0F, 0.0F, 0.0F)});
    if (i == 0) {
      DistanceFog fog;
      fog.color = FOG_COLOUR;
      fog.falloff = FogFalloff::Linear{FOG_START, FOG_END};
      entity.insert(fog);
    }
  }
  kelvra_light::DirectionalLight sun;
  sun.illuminance = 1500.0F;
  (void)app.world().spawn(
      std::tuple{sun, Transform::from_rotation(lit_scene::facing(Vec3{-0.4F, -0.5F, -1.0F}.normalize()))});
  const auto mesh = lit_scene::add(app, kelvra_mesh::CuboidMeshBuilder{}.build());
  const auto material = lit_scene::add(app, lit_scene::coloured({0.9F, 0.6F, 0.3F, 1.0F}));
  for (std::size_t cube = 0; cube < DISTANCES.size(); ++cube) {
    // Turned to face the camera, so that its near face is square to the line of sight.
    Transform at = Transform::from_translation(direction_of(cube) * DISTANCES[cube]);
    at.rotation = lit_scene::facing(direction_of(cube));
    at.scale = Vec3::splat(DISTANCES[cube] / 12.0F);
    (void)app.world().spawn(std::tuple{
        kelvra_mesh::Mesh3d{mesh},
        kelvra_pbr::mesh_material::MeshMaterial3d<kelvra_pbr::pbr_material::StandardMaterial>{material}, at});
  }

  const ms::Picture fogged = lit_scene::rendered(app, images[0], WIDTH, HEIGHT);
  const ms::Picture clear = lit_scene::rendered(app, images[1], WIDTH, HEIGHT);

  // The pixel each cube's centre falls in, the ray through that pixel's centre, and the distance at
  // which the ray meets the cube's near face.
  perspective.update(static_cast<float>(WIDTH), static_cast<float>(HEIGHT));
  const double tan_half = std::tan(perspective.fov / 2.0);
  const double aspect = perspective.aspect_ratio;
  for (std::size_t cube = 0; cube < DISTANCES.size(); ++cube) {
    const Vec3 d = direction_of(cube);
    const double ndc_x = d.x / (-d.z * tan_half * aspect), ndc_y = d.y / (-d.z * tan_half);
    const auto px = static_cast<std::uint32_t>((ndc_x * 0.5 + 0.5) * WIDTH);
    const auto py = static_cast<std::uint32_t>((0.5 - ndc_y * 0.5) * HEIGHT);
    const Vec3 ray = Vec3{static_cast<float>(((px + 0.5) / WIDTH * 2.0 - 1.0) * tan_half * aspect),
                          static_cast<float>((1.0 - (py + 0.5) / HEIGHT * 2.0) * tan_half), -1.0F}
                         .normalize();
    const double near_face = DISTANCES[cube] - DISTANCES[cube] / 24.0;
    const double distance = near_face / ray.dot(d);
    const double fog = linear_fog_factor(distance);

    const Rgb unfogged = clear.at(px, py);
    const std::array<double, 3> surface{linear_of(unfogged.r), linear_of(unfogged.g), linear_of(unfogged.b)};
    const std::array<double, 3> fog_rgb{FOG_COLOUR.red, FOG_COLOUR.green, FOG_COLOUR.blue};
    std::array<std::uint8_t, 3> want{};
    for (std::size_t c = 0; c < 3; ++c) want[c] = ms::srgb_byte(surface[c] * (1.0 - fog) + fog_rgb[c] * fog);
    const Rgb got = fogged.at(px, py);
    SCOPED_TRACE(fmt::format("cube at {} units, pixel ({}, {}) at {:.2f} units, fog {:.3f}; clear {} {} {}",
                             DISTANCES[cube], px, py, distance, fog, unfogged.r, unfogged.g, unfogged.b));
    // The surface is lit and clear of the background, so the blend is measured against a colour.
    EXPECT_GT(unfogged.r, 40);
    EXPECT_LE(ms::worst_difference(got, Rgb{want[0], want[1], want[2]}), TOLERANCE)
        << "fogged " << int{got.r} << ' ' << int{got.g} << ' ' << int{got.b} << " for " << int{want[0]} << ' '
        << int{want[1]} << ' ' << int{want[2]};
  }
  ms::expect_golden(fogged, "distance_fog_linear", TOLERANCE, 0.005);
}

}  // namespace kelvra_internal::fog_pixels_test
