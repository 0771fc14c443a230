// The transmittance table's shader on the software driver, with the default planet and settings:
// a few texels against the same integral evaluated on the CPU in double precision.

#include "atmosphere_shader_support.hpp"

#include "kelvra_pbr/atmosphere.hpp"
#include "kelvra_pbr/atmosphere/shaders.hpp"

#include "../render/compose_support.hpp"
#include "../render/gpu_compute_support.hpp"
#include "../render/mesh_shader_support.hpp"

#include <platform/buffer_layout/shader_type.hpp>
#include <platform/gpu/gpu.hpp>
#include <platform/testing/gpu.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace kelvra_pbr::atmosphere {
namespace {

namespace gpu = platform::gpu;
namespace layout = platform::buffer_layout;

// Decodes an IEEE half by hand: 1 sign bit, 5 exponent bits, 10 mantissa bits. 0x3C00 has exponent
// 15 and mantissa 0, so it gives 1024 * 2^-10 = 1.
float half_to_float(std::uint16_t half) {
  const int exponent = (half >> 10U) & 0x1F;
  const int mantissa = half & 0x3FF;
  const float sign = (half & 0x8000U) != 0 ? -1.0F : 1.0F;
  // Zero and the subnormals have no implicit leading bit: the mantissa counts steps of 2^-24, and
  // a zero keeps its sign.
  if (exponent == 0) return sign * std::ldexp(static_cast<float>(mantissa), -24);
  if (exponent == 31) return mantissa == 0 ? sign * INFINITY : NAN;
  // Adding 1024 restores the implicit leading bit; 25 is the exponent bias of 15 plus the 10
  // mantissa bits.
  return sign * std::ldexp(static_cast<float>(mantissa + 1024), exponent - 25);
}

// The transmittance the table's texel (x, y) holds: the optical depth from its (r, mu) along the
// ray, in the pass's steps, each sampled at 0.3 of its length.
std::array<double, 3> reference_transmittance(const Atmosphere& a, const GpuAtmosphereSettings& s,
                                              std::uint32_t x, std::uint32_t y) {
  const double bottom = a.bottom_radius, top = a.top_radius;
  // Texel centres, so u and v stay strictly between 0 and 1 for texels inside the table.
  const double u = (x + 0.5) / s.transmittance_lut_size.x, v = (y + 0.5) / s.transmittance_lut_size.y;
  // h is the length of a ground tangent up to the top boundary and rho, below, that of the tangent
  // from r down to the ground: v = 0 is the ground, v = 1 the top.
  const double h = std::sqrt(top * top - bottom * bottom);
  const double rho = h * v;
  const double r = std::sqrt(rho * rho + bottom * bottom);
  // Distances to the top boundary: the shortest goes straight up, the longest grazes the ground,
  // so u runs from the zenith to the horizon.
  const double d_min = top - r, d_max = rho + h;
  const double d = d_min + u * (d_max - d_min);
  // Solves top^2 = r^2 + d^2 + 2 r d mu for mu, with h^2 - rho^2 standing for top^2 - r^2. The
  // guard avoids dividing by zero at the top boundary, and the clamp removes rounding beyond a
  // cosine's range.
  const double mu = d == 0.0 ? 1.0 : std::clamp((h * h - rho * rho - d * d) / (2.0 * r * d), -1.0, 1.0);

  const double discriminant_bottom = r * r * (mu * mu - 1.0) + bottom * bottom;
  // The sign of mu is needed because the discriminant holds only its square: at mu = 1 it is
  // bottom^2, positive, though the ray leaves the ground behind.
  const bool ground = mu < 0.0 && discriminant_bottom >= 0.0;
  // The near root for the ground, the far root for the top boundary. The inner max keeps rounding
  // from giving a negative square root, the outer one a negative length.
  const double t_max =
      ground ? std::max(-r * mu - std::sqrt(std::max(discriminant_bottom, 0.0)), 0.0)
             : std::max(-r * mu + std::sqrt(std::max(r * r * (mu * mu - 1.0) + top * top, 0.0)), 0.0);

  std::array<double, 3> depth{0.0, 0.0, 0.0};
  const std::uint32_t n = s.transmittance_lut_samples;
  double prev_t = 0.0;
  for (std::uint32_t i = 0; i < n; ++i) {
    // dt runs from the previous sample, so the first step weighs 0.3 of a full one and the 0.7
    // after the last sample is not counted. With n = 10 the weights add up to 9.3 / 10 of t_max.
    // An evenly weighted sum would be a different number from the pass's.
    const double t = t_max * (i + 0.3) / n;
    const double dt = t - prev_t;
    prev_t = t;
    const double radius = std::sqrt(t * t + 2.0 * r * mu * t + r * r);
    // The clamp keeps rounding at either end of the ray from giving an altitude outside the
    // atmosphere.
    const double altitude = std::clamp(radius, bottom, top) - bottom;
    const double mie = std::exp(-double{a.mie_density_exp_scale} * altitude);
    const double rayleigh = std::exp(-double{a.rayleigh_density_exp_scale} * altitude);
    // A tent: 1 at the layer's altitude, 0.5 a quarter of the width away, 0 from half the width
    // on.
    const double ozone =
        std::max(0.0, 1.0 - std::abs(altitude - a.ozone_layer_altitude) / (0.5 * a.ozone_layer_width));
    const std::array<double, 3> rayleigh_scattering{a.rayleigh_scattering.x, a.rayleigh_scattering.y,
                                                    a.rayleigh_scattering.z};
    const std::array<double, 3> ozone_absorption{a.ozone_absorption.x, a.ozone_absorption.y,
                                                 a.ozone_absorption.z};
    for (std::size_t c = 0; c < 3; ++c) {
      // Rayleigh only scatters and ozone only absorbs here, while Mie does both, equally in the
      // three channels.
      const double extinction = rayleigh * rayleigh_scattering[c] +
                                mie * (a.mie_scattering + a.mie_absorption) + ozone * ozone_absorption[c];
      depth[c] += extinction * dt;
    }
  }
  return {std::exp(-depth[0]), std::exp(-depth[1]), std::exp(-depth[2])};
}

template <class T>
gpu::Buffer uniform_buffer(const gpu::Device& device, const T& value) {
  // The bytes follow the uniform address space's layout, whose offsets and padding may differ from
  // the C++ struct's, so the value is not copied whole.
  std::vector<std::uint8_t> bytes(layout::min_size<layout::AddressSpace::Uniform, T>());
  layout::write<layout::AddressSpace::Uniform>(value, bytes.data());
  return device.create_buffer_init({"atmosphere test uniform", bytes, gpu::BufferUsages::UNIFORM});
}

TEST(AtmosphereShadersGpu, TransmittanceTableMatchesTheIntegralOnTheCpu) {
  auto g = render::gpu_compute::software_gpu();
  if (!g) GTEST_SKIP() << "no software Vulkan driver";
  const gpu::Device& device = g->device;

  const std::vector<render::shader_testing::Library> libraries = shader_testing::atmosphere_libraries();
  const auto module = render::shader_testing::compose_checked(
      libraries, atmosphere_shader_source(TRANSMITTANCE_LUT_SHADER_FILE),
      render::shader_testing::defs_of({}, 8), "transmittance_lut", render::shader_testing::library_defs());
  ASSERT_TRUE(module.has_value());

  // The uniforms and the CPU reference both read these two objects, so the two sides cannot drift
  // apart in their parameters.
  const Atmosphere atmosphere;
  const GpuAtmosphereSettings settings;
  const std::uint32_t width = settings.transmittance_lut_size.x, height = settings.transmittance_lut_size.y;

  // Each push needs its pop in the loop below; a fatal assertion in between would return with the
  // scopes still open.
  device.push_error_scope(gpu::ErrorFilter::Validation);
  device.push_error_scope(gpu::ErrorFilter::Internal);
  gpu::TextureDescriptor descriptor;
  descriptor.label = "transmittance_lut";
  descriptor.size = {width, height, 1};
  descriptor.format = gpu::TextureFormat::Rgba16Float;
  descriptor.usage = gpu::TextureUsages::STORAGE_BINDING | gpu::TextureUsages::TEXTURE_BINDING |
                     gpu::TextureUsages::COPY_SRC;
  const gpu::Texture table = device.create_texture(descriptor);

  const gpu::ShaderModule shader = device.create_shader_module(
      {"transmittance_lut",
       gpu::ShaderSource::from_ir(std::make_shared<const platform::shader::ir::Module>(*module))});
  // Without an explicit layout the pipeline derives one from the shader, which is why the bind
  // group asks the pipeline for its layout 0.
  const auto pipeline =
      device.create_compute_pipeline({"transmittance_lut", std::nullopt, shader, std::nullopt, {}});
  const gpu::Buffer atmosphere_buffer = uniform_buffer(device, atmosphere);
  const gpu::Buffer settings_buffer = uniform_buffer(device, settings);
  const gpu::BindGroup group =
      device.create_bind_group({"transmittance_lut",
                                pipeline.get_bind_group_layout(0),
                                {{0, gpu::BufferBinding{atmosphere_buffer, 0, std::nullopt}},
                                 {1, gpu::BufferBinding{settings_buffer, 0, std::nullopt}},
                                 {13, table.create_view({})}}});
  const auto encoder = device.create_command_encoder({"atmosphere_luts"});
  {
    auto pass = encoder.begin_compute_pass({"atmosphere_luts", std::nullopt});
    pass.set_pipeline(pipeline);
    pass.set_bind_group(0, group, {});
    // Rounds up to groups of 16 x 16 texels, so a size that is not a multiple of 16 still has its
    // last columns and rows covered.
    pass.dispatch_workgroups((width + 15) / 16, (height + 15) / 16, 1);
    pass.end();
  }
  g->queue.submit(encoder.finish());
  const auto bytes = platform::testing::read_texels(device, g->queue, table, 8);
  // Popped after the readback so that its errors are caught too; the innermost scope, Internal,
  // comes first.
  for (int scope = 0; scope < 2; ++scope) {
    if (const auto error = device.pop_error_scope()) ADD_FAILURE() << error->message;
  }
  ASSERT_TRUE(bytes.has_value());
  ASSERT_EQ(bytes->size(), std::size_t{width} * height * 8);

  // Straight up and grazing, at the ground, in the middle and at the top; a ray into the ground.
  constexpr std::array<std::array<std::uint32_t, 2>, 7> texels{
      {{0, 0}, {0, 127}, {128, 64}, {255, 0}, {255, 127}, {200, 10}, {40, 100}}};
  for (const auto& [x, y] : texels) {
    SCOPED_TRACE(::testing::Message() << "texel " << x << ", " << y);
    std::array<float, 4> got{};
    for (std::size_t c = 0; c < 4; ++c) {
      std::uint16_t half = 0;
      // Rows are tightly packed, 8 bytes a texel and 2 a channel: in a table 256 wide, green of
      // texel (40, 100) starts at (100 * 256 + 40) * 8 + 2 = 205122.
      std::memcpy(&half, bytes->data() + (std::size_t{y} * width + x) * 8 + c * 2, 2);
      got[c] = half_to_float(half);
    }
    const auto expected = reference_transmittance(atmosphere, settings, x, y);
    // The absolute part carries channels near 0, the relative part bright ones: an expected 0.5
    // allows 0.0045.
    for (std::size_t c = 0; c < 3; ++c) {
      // Half-float storage and the shader's single precision near the horizon.
      EXPECT_NEAR(got[c], expected[c], 2e-3 + 5e-3 * expected[c]) << "channel " << c;
    }
    // Alpha takes no part in the integral and 1 is exact in a half, so no tolerance is needed.
    EXPECT_EQ(got[3], 1.0F);
  }
}

}  // namespace
}  // namespace kelvra_pbr::atmosphere
