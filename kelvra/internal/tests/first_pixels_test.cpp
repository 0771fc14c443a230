// The first real pixels of whole apps: cameras of the default group's pipelines clear images on the
// software Vulkan driver, read back through the engine's GPU readback.

#include <gtest/gtest.h>
#include <kelvra_camera/components/camera2d.hpp>
#include <kelvra_camera/components/camera3d.hpp>
#include <kelvra_core_pipeline/tonemapping/lut.hpp>
#include <kelvra_core_pipeline/tonemapping/lut_bytes.hpp>
#include <kelvra_core_pipeline/tonemapping/settings.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_image/image.hpp>
#include <kelvra_render/view/msaa.hpp>
#include <lut_gen/number_formats.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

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
      const kelvra_ecs::Entity camera =
          app.world().spawn(std::tuple{kelvra_camera::components::Camera3d{}, ms::image_camera(image, c.clear)}).id();
      // The expected bytes hold for the default settings only: 4x MSAA and no HDR.
      app.update();
      const auto* msaa = app.world().get<kelvra_render::view::Msaa>(camera);
      ASSERT_NE(msaa, nullptr);
      EXPECT_EQ(msaa->samples(), 4U);
      EXPECT_EQ(app.world().get<kelvra_render::view::Hdr>(camera), nullptr);
    } else {
      (void)app.world().spawn(std::tuple{kelvra_camera::components::Camera2d{}, ms::image_camera(image, c.clear)});
    }
    const ms::ReadbackResult read = ms::read_back_until(
        app, image, 4, [&](const std::vector<std::uint8_t>& texels) { return ms::texels_near(texels, c.expected, 1); });
    ASSERT_TRUE(read.texels.has_value()) << "no readback in " << read.frames << " frames";
    std::string why;
    EXPECT_TRUE(ms::texels_near(*read.texels, c.expected, 1, &why)) << why;
    EXPECT_TRUE(read.accepted) << read.readbacks << " readbacks in " << read.frames << " frames, not steady";
    EXPECT_EQ(read.texels->size(), 64U * 64U * 4U);
  }
}

// The TonyMcMapface pass on the CPU: the table the engine embeds, decoded by the engine, sampled as
// the GPU samples it, for the input the pass reads of a clear colour.
class TonyMcMapface {
 public:
  static constexpr int EDGE = 48;

  TonyMcMapface() {
    const kelvra_image::Image image = kelvra_core_pipeline::tonemapping::setup_tonemapping_lut_image(
        kelvra_core_pipeline::tonemapping::tony_mc_mapface_lut_bytes(), "ktx2");
    const std::vector<std::uint8_t>& bytes = *image.data;
    texels_.resize(bytes.size() / 4);
    for (std::size_t i = 0; i < texels_.size(); ++i) {
      std::uint32_t word = 0;
      std::memcpy(&word, bytes.data() + i * 4, 4);
      texels_[i] = lut_gen::unpack_rgb9e5(word);
    }
  }
  [[nodiscard]] std::size_t texel_count() const { return texels_.size(); }

  // The linear display colour of the pass for `stimulus`, at fragment `x`, `y` with the dither or
  // without.
  [[nodiscard]] std::array<float, 3> pass(std::array<float, 3> stimulus, bool dither, std::uint32_t x,
                                          std::uint32_t y) const {
    std::array<float, 3> uvw{};
    for (int c = 0; c < 3; ++c) {
      const float s = std::max(stimulus[c], 0.0F);
      uvw[c] = std::clamp(s / (s + 1.0F) * ((EDGE - 1.0F) / EDGE) + 0.5F / EDGE, 0.0F, 1.0F);
    }
    std::array<float, 3> out = sample(uvw);
    if (dither) {
      // The shader's screen-space pattern at the fragment's centre, added in a gamma-2.2 encoding.
      const float dot = 171.0F * (static_cast<float>(x) + 0.5F) + 231.0F * (static_cast<float>(y) + 0.5F);
      const float divisors[3] = {103.0F, 71.0F, 97.0F};
      for (int c = 0; c < 3; ++c) {
        const float q = dot / divisors[c];
        const float offset = (q - std::floor(q) - 0.5F) / 255.0F;
        const float encoded = std::pow(out[c], 1.0F / 2.2F) + offset;
        out[c] = std::copysign(std::pow(std::fabs(encoded), 2.2F), encoded);
      }
    }
    return out;
  }

 private:
  // Trilinear filtering with clamp-to-edge addressing.
  [[nodiscard]] std::array<float, 3> sample(std::array<float, 3> uvw) const {
    int low[3];
    float weight[3];
    for (int c = 0; c < 3; ++c) {
      const float t = uvw[c] * EDGE - 0.5F;
      low[c] = static_cast<int>(std::floor(t));
      weight[c] = t - std::floor(t);
    }
    std::array<float, 3> out{};
    for (int corner = 0; corner < 8; ++corner) {
      float w = 1.0F;
      int index[3];
      for (int c = 0; c < 3; ++c) {
        const bool high = ((corner >> c) & 1) != 0;
        w *= high ? weight[c] : 1.0F - weight[c];
        index[c] = std::clamp(low[c] + (high ? 1 : 0), 0, EDGE - 1);
      }
      const std::array<float, 3>& texel = texels_[index[0] + EDGE * (index[1] + EDGE * index[2])];
      for (int c = 0; c < 3; ++c) out[c] += w * texel[c];
    }
    return out;
  }

  std::vector<std::array<float, 3>> texels_;
};

// A linear channel as an sRGB byte.
// A value as it is stored in a 16-bit float texture.
float half(float value) { return lut_gen::float_from_half(lut_gen::half_from_float(value)); }

// An HDR `Camera3d` with its default `Tonemapping::TonyMcMapface` clears its 16-bit float main
// texture; the tonemapping pass maps the clear into the image, each texel within 2/255 of the CPU
// evaluation. The clear's red is above 1, which only an HDR target keeps. The dither (a
// `Camera3d`'s default) is evaluated on the CPU too, at each texel's centre.
TEST(FirstPixels, AnHdrClearPassesTonyMcMapfaceAsTheTableSays) {
  if (!ms::vulkan_available()) GTEST_SKIP() << ms::NO_VULKAN;
  constexpr std::uint32_t SIDE = 64;
  const LinearRgba clear{2.5F, 0.4F, 0.05F, 1.0F};
  const TonyMcMapface tony;
  ASSERT_EQ(tony.texel_count(), 48U * 48U * 48U);
  using kelvra_core_pipeline::tonemapping::DebandDither;
  for (const DebandDither dither : {DebandDither(DebandDither::Disabled), DebandDither(DebandDither::Enabled)}) {
    SCOPED_TRACE(dither.name());
    std::vector<std::uint8_t> expected;
    for (std::uint32_t y = 0; y < SIDE; ++y)
      for (std::uint32_t x = 0; x < SIDE; ++x) {
        const std::array<float, 3> out = tony.pass({half(clear.red), half(clear.green), half(clear.blue)},
                                                   dither == DebandDither::Enabled, x, y);
        expected.insert(expected.end(),
                        {ms::srgb_byte(half(out[0])), ms::srgb_byte(half(out[1])), ms::srgb_byte(half(out[2])), 255});
      }
    kelvra_app::App app = ms::vulkan_app();
    const auto image = ms::target_image(app, SIDE, SIDE, TextureFormat::Rgba8UnormSrgb);
    (void)app.world().spawn(std::tuple{kelvra_camera::components::Camera3d{}, ms::image_camera(image, clear),
                                       kelvra_render::view::Hdr{}, dither});
    const ms::ReadbackResult read = ms::read_back_until(
        app, image, 4, [&](const std::vector<std::uint8_t>& texels) { return ms::texels_near(texels, expected, 2); });
    ASSERT_TRUE(read.texels.has_value()) << "no readback in " << read.frames << " frames";
    std::string why;
    EXPECT_TRUE(ms::texels_near(*read.texels, expected, 2, &why)) << why;
    EXPECT_TRUE(read.accepted) << read.readbacks << " readbacks in " << read.frames << " frames, not steady";
  }
}

}  // namespace kelvra_internal::first_pixels_test
