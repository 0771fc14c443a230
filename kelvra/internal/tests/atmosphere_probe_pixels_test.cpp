// An atmosphere probe on the software Vulkan driver, drawn from the lookup tables of the first
// atmosphere view while that view is resized and then removed. Two cameras stand at the same place,
// facing the same way, under the same sun: camera A's air scatters red as strongly as camera B's
// scatters blue and the other way round (its ozone swapped likewise). Every channel of the sky is
// worked out from that channel's coefficients alone under a white sun and a grey ground, so A's sky
// is B's with red and blue exchanged: blue over red under B, red over blue under A. Their sky-view
// tables differ in width, so the texture cache never hands one view's table to the other.

#include <gtest/gtest.h>

#include <kelvra_asset/assets.hpp>
#include <kelvra_camera/camera/camera.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_image/image.hpp>
#include <kelvra_light/directional_light.hpp>
#include <kelvra_light/probe.hpp>
#include <kelvra_pbr/atmosphere.hpp>
#include <kelvra_pbr/atmosphere/environment.hpp>
#include <kelvra_transform/transform.hpp>
#include <lut_gen/number_formats.hpp>
#include <platform/gpu/format.hpp>
#include <platform/vecmath/vec.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "lit_scene.hpp"
#include "milestone_support.hpp"

namespace kelvra_internal::atmosphere_probe_pixels_test {

namespace ms = milestone_support;
using kelvra_pbr::atmosphere::Atmosphere;
using kelvra_pbr::atmosphere::AtmosphereSettings;

constexpr std::uint32_t FACE = 16;
// Texels of face +x (the first layer) about 25 degrees above the horizon, away from the sun.
constexpr std::array<std::array<std::uint32_t, 2>, 3> TEXELS{{{4, 4}, {8, 4}, {12, 4}}};

using Sky = std::array<std::array<float, 3>, TEXELS.size()>;

// Small tables keep the software driver quick; the two sky-view sizes differ.
AtmosphereSettings settings(vecmath::UVec2 sky_view) {
  AtmosphereSettings s;
  s.transmittance_lut_size = {64, 32};
  s.multiscattering_lut_size = {16, 16};
  s.sky_view_lut_size = sky_view;
  s.aerial_view_lut_size = {8, 8, 8};
  return s;
}

Atmosphere red_and_blue_exchanged(Atmosphere a) {
  std::swap(a.rayleigh_scattering.x, a.rayleigh_scattering.z);
  std::swap(a.ozone_absorption.x, a.ozone_absorption.z);
  return a;
}

std::string shown(const Sky& sky) {
  std::string out;
  // Appended piece by piece: a literal joined to a temporary reads as an overlapping copy to GCC
  // at -O3 (-Wrestrict).
  for (const auto& c : sky) {
    out += '(';
    out += std::to_string(c[0]);
    out += ", ";
    out += std::to_string(c[1]);
    out += ", ";
    out += std::to_string(c[2]);
    out += ") ";
  }
  return out;
}

// The texels once three readbacks of face +x in a row agree, after the pipelines have settled.
Sky face_once_steady(kelvra_app::App& app, const kelvra_asset::Handle<kelvra_image::image::Image>& cube) {
  const ms::ReadbackResult read = lit_scene::read_back_steady(app, cube, 8);
  Sky sky{};
  if (!read.texels || read.texels->size() != std::size_t{FACE} * FACE * 8) {
    ADD_FAILURE() << "face +x did not read back";
    return sky;
  }
  for (std::size_t i = 0; i < TEXELS.size(); ++i) {
    const std::size_t at = (std::size_t{TEXELS[i][1]} * FACE + TEXELS[i][0]) * 8;
    for (std::size_t c = 0; c < 3; ++c) {
      const auto byte = [&](std::size_t k) { return std::uint16_t{(*read.texels)[at + 2 * c + k]}; };
      sky[i][c] = lut_gen::float_from_half(static_cast<std::uint16_t>(byte(0) | (byte(1) << 8U)));
    }
  }
  return sky;
}

// Each texel, its red and blue exchanged when `exchanged`, is within 2% of `expected` (of its
// brightest channel), and its blue exceeds its red by a third of that when `blue` (red its blue
// otherwise).
void expect_sky(const Sky& got, const Sky& expected, bool exchanged, bool blue, const char* what) {
  SCOPED_TRACE(std::string(what) + ": " + shown(got) + "against " + shown(expected));
  for (std::size_t i = 0; i < got.size(); ++i) {
    auto c = got[i];
    const float brightest = std::max({c[0], c[1], c[2]});
    ASSERT_TRUE(std::isfinite(brightest) && brightest > 0.0F) << "texel " << i << " holds no sky";
    EXPECT_GT(blue ? c[2] - c[0] : c[0] - c[2], brightest / 3.0F) << "texel " << i;
    if (exchanged) std::swap(c[0], c[2]);
    for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(c[k], expected[i][k], 0.02F * brightest) << "texel " << i;
  }
}

TEST(AtmosphereProbePixels, ProbeShowsTheSkyOfTheFirstViewWhileItIsResizedThenOfTheNextOnceItGoes) {
  if (!ms::vulkan_available()) GTEST_SKIP() << ms::NO_VULKAN;
  kelvra_app::App app = ms::vulkan_app();
  const vecmath::Vec3 eye{0.0F, 1.5F, 5.0F}, target{0.0F, 1.0F, 0.0F};
  const auto format = platform::gpu::TextureFormat::Rgba8UnormSrgb;

  // Spawned first, A's render twin is the first atmosphere view.
  const auto image_a = ms::target_image(app, 16, 16, format);
  const kelvra_ecs::Entity camera_a = lit_scene::spawn_camera(app, image_a, eye, target);
  app.world().entity_mut(camera_a).insert(
      std::tuple{red_and_blue_exchanged(Atmosphere{}), settings({64, 32})});
  const kelvra_ecs::Entity camera_b =
      lit_scene::spawn_camera(app, ms::target_image(app, 16, 16, format), eye, target);
  app.world().entity_mut(camera_b).insert(std::tuple{Atmosphere{}, settings({56, 32})});

  // The sun stands 30 degrees up behind -x, so face +x looks away from it.
  (void)app.world().spawn(std::tuple{
      kelvra_light::DirectionalLight{},
      kelvra_transform::Transform::from_rotation(lit_scene::facing(vecmath::Vec3{0.85F, -0.5F, 0.15F}))});
  kelvra_light::AtmosphereEnvironmentMapLight light;
  light.size = {FACE, FACE};
  const kelvra_ecs::Entity probe = app.world().spawn(std::tuple{light}).id();
  app.update();
  const auto* map = app.world().get<kelvra_pbr::atmosphere::environment::AtmosphereEnvironmentMap>(probe);
  ASSERT_NE(map, nullptr);
  const auto cube = map->environment_map;

  // A's sky, red over blue: what the later reads are held to.
  const Sky sky_a = face_once_steady(app, cube);
  expect_sky(sky_a, sky_a, false, false, "A first");

  // A's target resized (its tables keep the sizes its settings give them): the probe still shows
  // A's sky.
  app.world()
      .resource_mut<kelvra_asset::Assets<kelvra_image::image::Image>>()
      .get_mut(image_a.id())
      ->texture_descriptor.size = {40, 24, 1};
  expect_sky(face_once_steady(app, cube), sky_a, false, false, "A resized");

  // A gone, B is the first view: B's sky is A's with red and blue exchanged.
  (void)app.world().despawn(camera_a);
  expect_sky(face_once_steady(app, cube), sky_a, true, true, "A removed");
}

}  // namespace kelvra_internal::atmosphere_probe_pixels_test
