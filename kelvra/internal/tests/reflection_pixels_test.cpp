// Screen-space reflections on the software Vulkan driver: a red cube hovering over a mirror-smooth
// grey floor, drawn deferred under the sun by two cameras at the same place into 128 x 72 images,
// one reflecting and one not. The reflecting picture is held to its golden image and to what the
// CPU says of the floor: where a pixel's mirrored line of sight meets the cube's near face, the
// reflected cube's colour is added to the plain picture's floor; everywhere else (the floor that
// mirrors the sky, the cube itself, the cleared background) the two pictures agree.

#include <gtest/gtest.h>

#include <kelvra_camera/camera/camera.hpp>
#include <kelvra_camera/components/camera3d.hpp>
#include <kelvra_camera/projection/perspective.hpp>
#include <kelvra_camera/projection/projection.hpp>
#include <kelvra_color/linear_rgba.hpp>
#include <kelvra_core_pipeline/prepass/markers.hpp>
#include <kelvra_core_pipeline/tonemapping/settings.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_image/image.hpp>
#include <kelvra_light/directional_light.hpp>
#include <kelvra_mesh/components.hpp>
#include <kelvra_mesh/primitives/dim3/cuboid.hpp>
#include <kelvra_mesh/primitives/dim3/plane.hpp>
#include <kelvra_pbr/material/opaque_renderer_method.hpp>
#include <kelvra_pbr/mesh_material.hpp>
#include <kelvra_pbr/pbr_material/standard_material.hpp>
#include <kelvra_pbr/ssr.hpp>
#include <kelvra_render/view/msaa.hpp>
#include <kelvra_transform/transform.hpp>
#include <platform/gpu/format.hpp>
#include <platform/vecmath/vec.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "lit_scene.hpp"
#include "milestone_support.hpp"

namespace kelvra_internal::reflection_pixels_test {

namespace ms = milestone_support;
using kelvra_asset::Handle;
using kelvra_image::Image;
using kelvra_pbr::pbr_material::StandardMaterial;
using kelvra_transform::Transform;
using platform::gui::testing::Rgb;
using vecmath::Vec3;

constexpr std::uint32_t WIDTH = 128;
constexpr std::uint32_t HEIGHT = 72;
constexpr int TOLERANCE = 2;

const Vec3 EYE{0.0F, 2.2F, 6.0F};
const Vec3 LOOK_AT{0.0F, 0.6F, 0.0F};
// The cube: x and z from -0.5 to 0.5, y from 0.75 to 1.75, half a unit above the floor.
constexpr float CUBE_HALF = 0.5F;
constexpr float CUBE_LOW_Y = 0.75F;
constexpr float FLOOR_HALF = 5.0F;
const kelvra_color::LinearRgba CLEAR{0.05F, 0.05F, 0.1F, 1.0F};

double linear_of(std::uint8_t srgb) {
  const double v = srgb / 255.0;
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// The line of sight through a point of the picture (x right, y down, in pixels) and the pixel a
// world point falls in, for the cameras of the test.
struct Sight {
  Vec3 back = (EYE - LOOK_AT).normalize();
  Vec3 right = Vec3{0.0F, 1.0F, 0.0F}.cross(back).normalize();
  Vec3 up = back.cross(right);
  double tan_half = 0.0, aspect = 0.0;

  Sight() {
    kelvra_camera::projection::PerspectiveProjection perspective;
    perspective.update(static_cast<float>(WIDTH), static_cast<float>(HEIGHT));
    tan_half = std::tan(perspective.fov / 2.0);
    aspect = perspective.aspect_ratio;
  }
  [[nodiscard]] Vec3 through(double x, double y) const {
    const double vx = (x / WIDTH * 2.0 - 1.0) * tan_half * aspect;
    const double vy = (1.0 - y / HEIGHT * 2.0) * tan_half;
    return (right * static_cast<float>(vx) + up * static_cast<float>(vy) - back).normalize();
  }
  [[nodiscard]] std::array<std::uint32_t, 2> pixel_of(Vec3 point) const {
    const Vec3 d = point - EYE;
    const double depth = -d.dot(back);
    const double ndc_x = d.dot(right) / (depth * tan_half * aspect), ndc_y = d.dot(up) / (depth * tan_half);
    return {static_cast<std::uint32_t>((ndc_x * 0.5 + 0.5) * WIDTH),
            static_cast<std::uint32_t>((0.5 - ndc_y * 0.5) * HEIGHT)};
  }
};

// Whether the ray from `from` along `ray` meets the cube grown by `grow` on every side (shrunk when
// negative).
bool meets_cube(Vec3 from, Vec3 ray, double grow) {
  const std::array<double, 3> low{-CUBE_HALF - grow, CUBE_LOW_Y - grow, -CUBE_HALF - grow};
  const std::array<double, 3> high{CUBE_HALF + grow, CUBE_LOW_Y + 2 * CUBE_HALF + grow, CUBE_HALF + grow};
  const std::array<double, 3> o{from.x, from.y, from.z}, d{ray.x, ray.y, ray.z};
  double enter = 0.0, leave = 1e9;
  for (std::size_t i = 0; i < 3; ++i) {
    if (std::abs(d[i]) < 1e-12) {
      if (o[i] < low[i] || o[i] > high[i]) return false;
      continue;
    }
    const double a = (low[i] - o[i]) / d[i], b = (high[i] - o[i]) / d[i];
    enter = std::max(enter, std::min(a, b));
    leave = std::min(leave, std::max(a, b));
  }
  return enter <= leave;
}

// What a pixel of the reflecting picture must show: the plain picture (the cube, which is too
// rough to reflect; the background; the floor where it mirrors the sky), the plain floor with the
// cube's near face added, or nothing the test is sure of: the outlines, and the floor that mirrors
// the gap under the cube, where the march may take the near face for what lies behind it within
// its thickness.
enum class Shows : std::uint8_t { Plain, MirroredCube, Unsure };

Shows shown_at(const Sight& sight, double x, double y, double margin) {
  const Vec3 ray = sight.through(x, y);
  if (meets_cube(EYE, ray, -margin)) return Shows::Plain;
  if (meets_cube(EYE, ray, margin)) return Shows::Unsure;
  if (ray.y >= 0.0F) return Shows::Plain;
  const Vec3 floor = EYE + ray * (-EYE.y / ray.y);
  const double off_floor = std::max(std::abs(floor.x), std::abs(floor.z)) - FLOOR_HALF;
  if (off_floor > margin) return Shows::Plain;
  if (off_floor > -margin) return Shows::Unsure;
  const Vec3 mirrored{ray.x, -ray.y, ray.z};
  if (meets_cube(floor, mirrored, margin)) {
    if (mirrored.z >= 0.0F || floor.z < CUBE_HALF) return Shows::Unsure;
    const Vec3 face = floor + mirrored * ((CUBE_HALF - floor.z) / mirrored.z);
    const double inside =
        std::min({CUBE_HALF - std::abs(face.x), face.y - CUBE_LOW_Y, CUBE_LOW_Y + 2 * CUBE_HALF - face.y});
    return inside > margin ? Shows::MirroredCube : Shows::Unsure;
  }
  // Past the cube's sides or over its top the mirrored ray meets nothing; below its bottom it
  // runs through the gap behind the near face.
  const double passes_at = floor.y + mirrored.y * ((CUBE_HALF - floor.z) / mirrored.z);
  const bool through_gap =
      mirrored.z < 0.0F && floor.z > CUBE_HALF && passes_at < CUBE_LOW_Y &&
      std::abs(floor.x + mirrored.x * ((CUBE_HALF - floor.z) / mirrored.z)) < CUBE_HALF + margin;
  return through_gap ? Shows::Unsure : Shows::Plain;
}

TEST(ReflectionPixels, SmoothFloorMirrorsTheCubeAboveIt) {
  if (!ms::vulkan_available()) GTEST_SKIP() << ms::NO_VULKAN;
  namespace prepass = kelvra_core_pipeline::prepass;
  using kelvra_pbr::material::OpaqueRendererMethod;
  kelvra_app::App app = ms::vulkan_app();
  // Both cameras look from the same place; the one drawn first reflects.
  std::array<Handle<Image>, 2> images;
  for (std::size_t i = 0; i < 2; ++i) {
    images[i] = ms::target_image(app, WIDTH, HEIGHT, platform::gpu::TextureFormat::Rgba8UnormSrgb);
    kelvra_camera::camera::Camera camera = ms::image_camera(images[i], CLEAR);
    camera.order = static_cast<std::ptrdiff_t>(i);
    Transform eye = Transform::from_translation(EYE);
    eye.rotation = lit_scene::facing(LOOK_AT - EYE);
    auto entity = app.world().spawn(std::tuple{
        kelvra_camera::components::Camera3d{}, std::move(camera),
        kelvra_camera::projection::Projection(kelvra_camera::projection::PerspectiveProjection{}),
        kelvra_core_pipeline::tonemapping::Tonemapping(kelvra_core_pipeline::tonemapping::Tonemapping::None),
        kelvra_core_pipeline::tonemapping::DebandDither(
            kelvra_core_pipeline::tonemapping::DebandDither::Disabled),
        kelvra_render::view::Msaa(kelvra_render::view::Msaa::Off), eye, prepass::DepthPrepass{},
        prepass::DeferredPrepass{}});
    if (i == 0) entity.insert(kelvra_pbr::ssr::ScreenSpaceReflections{});
  }
  kelvra_light::DirectionalLight sun;
  sun.illuminance = 1500.0F;
  (void)app.world().spawn(
      std::tuple{sun, Transform::from_rotation(lit_scene::facing(Vec3{-0.3F, -0.8F, -0.5F}.normalize()))});
  const auto spawn = [&](kelvra_mesh::Mesh mesh, StandardMaterial material, Transform at) {
    material.opaque_render_method = OpaqueRendererMethod(OpaqueRendererMethod::Deferred);
    (void)app.world().spawn(std::tuple{
        kelvra_mesh::Mesh3d{lit_scene::add(app, std::move(mesh))},
        kelvra_pbr::mesh_material::MeshMaterial3d<StandardMaterial>{lit_scene::add(app, std::move(material))},
        at});
  };
  spawn(kelvra_mesh::CuboidMeshBuilder{}.build(), lit_scene::coloured({0.8F, 0.02F, 0.02F, 1.0F}),
        Transform::from_xyz(0.0F, CUBE_LOW_Y + CUBE_HALF, 0.0F));
  StandardMaterial floor = lit_scene::coloured({0.1F, 0.1F, 0.1F, 1.0F});
  floor.perceptual_roughness = 0.0F;
  kelvra_mesh::PlaneMeshBuilder plane;
  plane.plane.half_size = {FLOOR_HALF, FLOOR_HALF};
  spawn(plane.build(), floor, Transform::from_xyz(0.0F, 0.0F, 0.0F));

  const ms::Picture reflecting = lit_scene::rendered(app, images[0], WIDTH, HEIGHT);
  const ms::Picture plain = lit_scene::rendered(app, images[1], WIDTH, HEIGHT);

  // The cube's colour on screen, at the middle of its near face in the plain picture.
  const Sight sight;
  const auto [face_x, face_y] = sight.pixel_of(Vec3{0.0F, CUBE_LOW_Y + CUBE_HALF, CUBE_HALF});
  const Rgb cube = plain.at(face_x, face_y);
  ASSERT_GT(cube.r, 100) << "the plain picture shows no red cube at (" << face_x << ", " << face_y << ")";

  std::size_t mirrored = 0;
  std::array<int, 2> worst{};
  std::string where;
  for (std::uint32_t y = 0; y < HEIGHT; ++y)
    for (std::uint32_t x = 0; x < WIDTH; ++x) {
      const Shows what = shown_at(sight, x + 0.5, y + 0.5, 0.06);
      if (what == Shows::Unsure) continue;
      const Rgb got = reflecting.at(x, y), base = plain.at(x, y);
      Rgb want = base;
      if (what == Shows::MirroredCube) {
        ++mirrored;
        want = Rgb{ms::srgb_byte(linear_of(base.r) + linear_of(cube.r)),
                   ms::srgb_byte(linear_of(base.g) + linear_of(cube.g)),
                   ms::srgb_byte(linear_of(base.b) + linear_of(cube.b))};
      }
      const int off = ms::worst_difference(got, want);
      const std::size_t kind = what == Shows::MirroredCube ? 1 : 0;
      if (off > worst[kind] && where.size() < 400)
        where +=
            fmt::format(" ({}, {}) {}: {} {} {} for {} {} {};", x, y, kind == 1 ? "mirrored cube" : "plain",
                        got.r, got.g, got.b, want.r, want.g, want.b);
      worst[kind] = std::max(worst[kind], off);
    }
  SCOPED_TRACE(where);
  EXPECT_GT(mirrored, 100U) << "the floor mirrors too little of the cube for the test to show anything";
  EXPECT_LE(worst[0], TOLERANCE) << "the reflecting picture differs from the plain one off the mirrored cube";
  EXPECT_LE(worst[1], TOLERANCE) << "the mirrored cube is not the plain floor plus the cube's colour";
  ms::expect_golden(reflecting, "reflections_smooth_floor", TOLERANCE, 0.005);
}

}  // namespace kelvra_internal::reflection_pixels_test
