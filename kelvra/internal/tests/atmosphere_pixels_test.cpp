// The lit scene under the default atmosphere on the software Vulkan driver: the white cube on its
// grey plane, seen from 1.5 m up and 5 m away so that the sky stands behind it, lit by the
// shadow-casting sun of the lit pixel tests, which the atmosphere also takes for its sun. The
// picture is held to its golden image; above the horizon the sky is blue, brightest low down, the
// cube's sunlit face is brighter than the sky beside it and the plane is lit.

#include <gtest/gtest.h>

#include <kelvra_pbr/atmosphere.hpp>
#include <platform/gpu/format.hpp>
#include <platform/vecmath/vec.hpp>

#include "lit_scene.hpp"
#include "milestone_support.hpp"

namespace kelvra_internal::atmosphere_pixels_test {

namespace ms = milestone_support;
using lit_scene::SIZE;

int sum(const platform::gui::testing::Rgb& c) { return int{c.r} + int{c.g} + int{c.b}; }

TEST(AtmospherePixels, SunlitCubeStandsBeforeTheSkyOfTheDefaultAtmosphere) {
  if (!ms::vulkan_available()) GTEST_SKIP() << ms::NO_VULKAN;
  kelvra_app::App app = ms::vulkan_app();
  const auto image = ms::target_image(app, SIZE, SIZE, platform::gpu::TextureFormat::Rgba8UnormSrgb);
  const auto camera =
      lit_scene::spawn_camera(app, image, vecmath::Vec3{0.0F, 1.5F, 5.0F}, vecmath::Vec3{0.0F, 1.0F, 0.0F});
  app.world().entity_mut(camera).insert(kelvra_pbr::atmosphere::Atmosphere{});
  lit_scene::spawn_cube_and_plane(app);
  (void)lit_scene::spawn_sun(app);
  const ms::Picture picture = lit_scene::rendered(app, image);
  ms::expect_golden(picture, "atmosphere_lit_cube", 2, 0.005);

  const auto top = picture.at(SIZE / 2, 2), low = picture.at(4, SIZE / 2 - 12);
  EXPECT_GT(top.b, top.r) << "the sky overhead is blue";
  EXPECT_GT(sum(low), sum(top)) << "the sky is brighter towards the horizon";
  EXPECT_GT(sum(picture.at(SIZE / 2, SIZE / 2 - 4)), 0) << "the cube is drawn and lit";
  EXPECT_GT(sum(picture.at(SIZE / 2, SIZE - 4)), 0) << "the plane is lit";
}

}  // namespace kelvra_internal::atmosphere_pixels_test
