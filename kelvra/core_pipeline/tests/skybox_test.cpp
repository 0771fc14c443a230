#include "kelvra_core_pipeline/skybox/skybox.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include <kelvra_camera/camera/exposure.hpp>
#include <platform/buffer_layout/shader_type.hpp>

#include "pbr_stand_in_shaders.hpp"
#include "shader_test_support.hpp"

namespace kelvra_core_pipeline::skybox::skybox_test {

namespace layout = platform::buffer_layout;
using kelvra_camera::camera::Exposure;

TEST(Skybox, DefaultIsABlackUnrotatedSkyOfTheDefaultImage) {
  const Skybox skybox;
  EXPECT_EQ(skybox.brightness, 0.0F);
  EXPECT_EQ(skybox.rotation, vecmath::Quat::IDENTITY);
  EXPECT_EQ(skybox.image.id(), kelvra_asset::Handle<kelvra_image::Image>().id());
  EXPECT_TRUE(skybox.image.is_uuid());
  EXPECT_EQ(skybox_uniforms(skybox, nullptr).brightness, 0.0F);
  const Exposure bright{.exposure_value = -20.0F};
  EXPECT_EQ(skybox_uniforms(skybox, &bright).brightness, 0.0F);
}

// The uniform brightness is the skybox's times the camera's exposure factor, the default factor
// standing in for a camera without `Exposure`.
TEST(SkyboxUniforms, BrightnessIsScaledByTheExposure) {
  struct Row {
    float brightness;
    std::optional<float> ev100;
    float expected;
  };
  const Row rows[] = {
      {1000.0F, std::nullopt, 1000.0F * 0.001001907978F},
      {1.2F, 0.0F, 1.0F},
      {1.0F, 9.7F, std::exp2(-9.7F) / 1.2F},
      {3.0F, -1.0F, 3.0F * 2.0F / 1.2F},
  };
  for (const Row& row : rows) {
    Skybox skybox;
    skybox.brightness = row.brightness;
    const std::optional<Exposure> exposure =
        row.ev100 ? std::optional<Exposure>(Exposure{.exposure_value = *row.ev100}) : std::nullopt;
    const float got = skybox_uniforms(skybox, exposure ? &*exposure : nullptr).brightness;
    EXPECT_FLOAT_EQ(got, row.expected) << row.brightness;
  }
  Skybox thousand;
  thousand.brightness = 1000.0F;
  EXPECT_NEAR(skybox_uniforms(thousand, nullptr).brightness, 1.001908F, 1e-6F);
}

// The transform is the matrix of the rotation's conjugate, not normalised.
TEST(SkyboxUniforms, TransformIsTheInverseRotation) {
  using vecmath::Vec4;
  const float half = std::sqrt(0.5F);
  struct Row {
    vecmath::Quat rotation;
    Vec4 x, y, z;
  };
  const Row rows[] = {
      {vecmath::Quat::IDENTITY, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}},
      // +90 degrees about y: a world direction along +x is sampled along +z.
      {vecmath::Quat::from_xyzw(0.0F, half, 0.0F, half), {0, 0, 1, 0}, {0, 1, 0, 0}, {-1, 0, 0, 0}},
      // A scalar-only quaternion of any length has no vector part: the identity still.
      {vecmath::Quat::from_xyzw(0.0F, 0.0F, 0.0F, 2.0F), {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}},
      // Not normalised: (0, 0, 2, 0) gives 1 - 2z^2 = -7 on the x and y diagonal.
      {vecmath::Quat::from_xyzw(0.0F, 0.0F, 2.0F, 0.0F), {-7, 0, 0, 0}, {0, -7, 0, 0}, {0, 0, 1, 0}},
  };
  for (const Row& row : rows) {
    Skybox skybox;
    skybox.rotation = row.rotation;
    const vecmath::Mat4 m = skybox_uniforms(skybox, nullptr).transform;
    const Vec4 expected[] = {row.x, row.y, row.z, {0, 0, 0, 1}};
    const Vec4 got[] = {m.x_axis, m.y_axis, m.z_axis, m.w_axis};
    for (int c = 0; c < 4; ++c) {
      EXPECT_NEAR(got[c].x, expected[c].x, 1e-6F) << c;
      EXPECT_NEAR(got[c].y, expected[c].y, 1e-6F) << c;
      EXPECT_NEAR(got[c].z, expected[c].z, 1e-6F) << c;
      EXPECT_NEAR(got[c].w, expected[c].w, 1e-6F) << c;
    }
  }
}

// The GPU record: brightness at 0, padding, the four columns from 16; 80 bytes.
TEST(SkyboxUniforms, RecordIsEightyBytesWithTheTransformAtSixteen) {
  EXPECT_EQ((layout::min_size<layout::AddressSpace::Uniform, SkyboxUniforms>()), 80U);
  Skybox skybox;
  skybox.brightness = 2.0F;
  skybox.rotation = vecmath::Quat::from_xyzw(0.0F, std::sqrt(0.5F), 0.0F, std::sqrt(0.5F));
  const Exposure unit{.exposure_value = std::log2(1.0F / 1.2F)};
  const SkyboxUniforms uniforms = skybox_uniforms(skybox, &unit);
  std::uint8_t bytes[80] = {};
  layout::write<layout::AddressSpace::Uniform>(uniforms, bytes);
  float floats[20];
  std::memcpy(floats, bytes, sizeof floats);
  EXPECT_NEAR(floats[0], 2.0F, 1e-5F);
  const float columns[16] = {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 0, 1};
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(floats[4 + i], columns[i], 1e-6F) << i;
}

// The stand-ins the sky shaders import compose beside the module's libraries and validate.
TEST(PbrStandInShaders, ComposeAndValidate) {
  auto composer = shader_test_support::shader_composer(
      {pbr_stand_in_shaders::LIBRARIES[0], pbr_stand_in_shaders::LIBRARIES[1]});
  constexpr const char* USER = R"(
#import kelvra_pbr::utils::coords_to_viewport_uv
#import kelvra_pbr::view_transformations::uv_to_ndc

@fragment
fn fragment(@builtin(position) position: vec4<f32>) -> @location(0) vec4<f32> {
    let uv = coords_to_viewport_uv(position.xy, vec4<f32>(10.0, 20.0, 100.0, 50.0));
    return vec4<f32>(uv_to_ndc(uv), 0.0, 1.0);
}
)";
  const auto module = shader_test_support::compose(composer, USER, "pbr_stand_in_user.wgsl");
  ASSERT_TRUE(module.has_value());
  shader_test_support::expect_valid(*module, "pbr_stand_in_user");
}

}  // namespace kelvra_core_pipeline::skybox::skybox_test
