// The first real pixels of whole apps: cameras of the default group's pipelines clear images on the
// software Vulkan driver, read back through the engine's GPU readback.

#include <gtest/gtest.h>
#include <kelvra_camera/components/camera2d.hpp>
#include <kelvra_camera/components/camera3d.hpp>
#include <kelvra_ecs/world/world.hpp>

#include <cstdint>
#include <string>
#include <tuple>

#include "milestone_support.hpp"
#include "platform/testing/gpu_leak_suppressions.hpp"

namespace kelvra_internal::first_pixels_test {

namespace ms = milestone_support;
using kelvra_color::LinearRgba;
using platform::gpu::TextureFormat;

struct ClearCase {
  const char* name;
  bool three_d;  // a `Camera3d` with default settings, else a `Camera2d`
  LinearRgba clear;
  std::uint8_t expected[4];  // the clear colour in sRGB bytes
};

// A `Camera3d` brings 4x MSAA, no HDR, and tonemapping that the clear never passes through; a
// `Camera2d` tonemaps with `None`. Either way the clear is resolved into the main texture and blitted
// to the image unchanged.
const ClearCase CLEAR_CASES[] = {
    {"Camera3d", true, LinearRgba{0.2F, 0.4F, 0.6F, 1.0F}, {124, 170, 203, 255}},
    {"Camera2d", false, LinearRgba{0.7F, 0.25F, 0.02F, 1.0F}, {218, 137, 39, 255}},
};

TEST(FirstPixels, ACameraClearsAnSrgbImageToItsClearColour) {
  if (!ms::vulkan_available()) GTEST_SKIP() << ms::NO_VULKAN;
  for (const ClearCase& c : CLEAR_CASES) {
    SCOPED_TRACE(c.name);
    kelvra_app::App app = ms::vulkan_app();
    const auto image = ms::target_image(app, 64, 64, TextureFormat::Rgba8UnormSrgb);
    if (c.three_d) {
      (void)app.world().spawn(std::tuple{kelvra_camera::components::Camera3d{}, ms::image_camera(image, c.clear)});
    } else {
      (void)app.world().spawn(std::tuple{kelvra_camera::components::Camera2d{}, ms::image_camera(image, c.clear)});
    }
    const ms::ReadbackResult read = ms::read_back_until(
        app, image, 4, [&](const std::vector<std::uint8_t>& texels) { return ms::every_texel_near(texels, c.expected, 1); });
    ASSERT_TRUE(read.texels.has_value()) << "no readback in " << read.frames << " frames";
    std::string why;
    EXPECT_TRUE(ms::every_texel_near(*read.texels, c.expected, 1, &why)) << why;
    EXPECT_TRUE(read.accepted) << read.readbacks << " readbacks in " << read.frames << " frames, not steady";
    EXPECT_EQ(read.texels->size(), 64U * 64U * 4U);
  }
}

}  // namespace kelvra_internal::first_pixels_test
