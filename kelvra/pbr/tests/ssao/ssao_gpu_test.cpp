// The ambient occlusion denoiser on the software Vulkan driver against a CPU reference of it: the
// shader as the plugin embeds it, run on test textures and bind groups.

#include "kelvra_pbr/ssao/pipelines.hpp"

#include "../render/compose_support.hpp"
#include "../render/gpu_compute_support.hpp"
#include "../render/shader_library_sources.hpp"

#include <kelvra_render/globals.hpp>
#include <kelvra_render/view/view_uniforms.hpp>
#include <platform/gpu/descriptors.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

namespace gpu = platform::gpu;
namespace shader_testing = kelvra_pbr::render::shader_testing;
using kelvra_pbr::render::gpu_compute::ComputeGpu;

constexpr std::uint32_t SIZE = 8;
// The byte offset of `viewport` in the view record.
constexpr std::size_t VIEWPORT_OFFSET = 7 * 64 + 16;

std::uint16_t to_half(float value) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &value, 4);
  const std::uint32_t sign = (bits >> 16) & 0x8000U;
  const int exponent = static_cast<int>((bits >> 23) & 0xFFU) - 127 + 15;
  if (exponent <= 0) return static_cast<std::uint16_t>(sign);
  // Round to nearest even on the dropped 13 mantissa bits.
  std::uint32_t mantissa = bits & 0x7FFFFFU;
  std::uint32_t half = sign | (static_cast<std::uint32_t>(exponent) << 10) | (mantissa >> 13);
  const std::uint32_t rest = mantissa & 0x1FFFU;
  if (rest > 0x1000U || (rest == 0x1000U && (half & 1U) != 0)) ++half;
  return static_cast<std::uint16_t>(half);
}

float from_half(std::uint16_t half) {
  const std::uint32_t sign = (half & 0x8000U) << 16;
  const std::uint32_t exponent = (half >> 10) & 0x1FU;
  const std::uint32_t mantissa = half & 0x3FFU;
  if (exponent == 0) return sign != 0 ? -0.0F : std::ldexp(static_cast<float>(mantissa), -24);
  const std::uint32_t bits = sign | ((exponent - 15 + 127) << 23) | (mantissa << 13);
  float out = 0;
  std::memcpy(&out, &bits, 4);
  return out;
}

// Edge weights (left, right, top, bottom) packed as the main pass packs them.
std::uint32_t pack_edges(std::array<float, 4> edges) {
  std::uint32_t out = 0;
  for (std::uint32_t i = 0; i < 4; ++i) {
    out |= static_cast<std::uint32_t>(std::lround(std::clamp(edges[i], 0.0F, 1.0F) * 255.0F)) << (8 * i);
  }
  return out;
}

std::array<float, 4> unpack_edges(std::uint32_t word) {
  std::array<float, 4> out{};
  for (std::uint32_t i = 0; i < 4; ++i) out[i] = static_cast<float>((word >> (8 * i)) & 0xFFU) / 255.0F;
  return out;
}

struct Images {
  std::vector<float> visibility;
  std::vector<std::uint32_t> edges;

  [[nodiscard]] std::size_t at(int x, int y) const {
    const int cx = std::clamp(x, 0, static_cast<int>(SIZE) - 1);
    const int cy = std::clamp(y, 0, static_cast<int>(SIZE) - 1);
    return static_cast<std::size_t>(cy) * SIZE + static_cast<std::size_t>(cx);
  }
};

// The denoiser on the CPU, reads clamped to the edge as the shader's sampler does.
std::vector<float> denoise_reference(const Images& images) {
  std::vector<float> out(SIZE * SIZE);
  for (int y = 0; y < static_cast<int>(SIZE); ++y) {
    for (int x = 0; x < static_cast<int>(SIZE); ++x) {
      const auto e = [&](int dx, int dy) { return unpack_edges(images.edges[images.at(x + dx, y + dy)]); };
      const auto v = [&](int dx, int dy) { return from_half(to_half(images.visibility[images.at(x + dx, y + dy)])); };
      const auto c = e(0, 0), l = e(-1, 0), r = e(1, 0), t = e(0, -1), b = e(0, 1);
      const float wl = c[0] * l[1], wr = c[1] * r[0], wt = c[2] * t[3], wb = c[3] * b[2];
      const float wtl = 0.425F * (wt * t[0] + wl * l[2]);
      const float wtr = 0.425F * (wt * t[1] + wr * r[2]);
      const float wbl = 0.425F * (wb * b[0] + wl * l[3]);
      const float wbr = 0.425F * (wb * b[1] + wr * r[3]);
      const float sum = 1.2F * v(0, 0) + wl * v(-1, 0) + wr * v(1, 0) + wt * v(0, -1) + wb * v(0, 1) +
                        wtl * v(-1, -1) + wtr * v(1, -1) + wbl * v(-1, 1) + wbr * v(1, 1);
      out[static_cast<std::size_t>(y) * SIZE + static_cast<std::size_t>(x)] =
          sum / (1.2F + wl + wr + wt + wb + wtl + wtr + wbl + wbr);
    }
  }
  return out;
}

template <class T>
std::vector<std::uint8_t> bytes_of(const std::vector<T>& values) {
  std::vector<std::uint8_t> out(values.size() * sizeof(T));
  std::memcpy(out.data(), values.data(), out.size());
  return out;
}

// Runs spatial_denoise.wgsl over `images`: the denoised visibility, read back as floats.
std::vector<float> denoise_on_gpu(const ComputeGpu& gpu, const platform::shader::ir::Module& module,
                                  const Images& images) {
  const gpu::Device& device = gpu.device;
  device.push_error_scope(gpu::ErrorFilter::Validation);
  const auto texture = [&](gpu::TextureFormat format, gpu::TextureUsages usage, std::span<const std::uint8_t> data) {
    gpu::TextureDescriptor descriptor;
    descriptor.label = "ssao test texture";
    descriptor.size = gpu::Extent3d{SIZE, SIZE, 1};
    descriptor.format = format;
    descriptor.usage = usage;
    if (data.empty()) return device.create_texture(descriptor);
    descriptor.usage |= gpu::TextureUsages::COPY_DST;
    return device.create_texture_with_data(gpu.queue, descriptor, gpu::TextureDataOrder::LayerMajor, data);
  };
  std::vector<std::uint16_t> halves;
  for (const float value : images.visibility) halves.push_back(to_half(value));
  const auto noisy = texture(gpu::TextureFormat::R16Float, gpu::TextureUsages::TEXTURE_BINDING, bytes_of(halves));
  const auto edges = texture(gpu::TextureFormat::R32Uint, gpu::TextureUsages::TEXTURE_BINDING, bytes_of(images.edges));
  const auto output =
      texture(gpu::TextureFormat::R16Float, gpu::TextureUsages::STORAGE_BINDING | gpu::TextureUsages::COPY_SRC, {});
  std::vector<std::uint8_t> view(768, 0);
  const std::array<float, 4> viewport{0.0F, 0.0F, static_cast<float>(SIZE), static_cast<float>(SIZE)};
  std::memcpy(view.data() + VIEWPORT_OFFSET, viewport.data(), sizeof(viewport));
  const auto view_buffer = gpu.buffer(view, gpu::BufferUsages::UNIFORM);

  const gpu::ShaderModule shader = device.create_shader_module(
      {"ssao_spatial_denoise", gpu::ShaderSource::from_ir(std::make_shared<const platform::shader::ir::Module>(module))});
  const auto pipeline = device.create_compute_pipeline({"ssao_spatial_denoise", std::nullopt, shader, std::nullopt, {}});
  // The layouts are the shader's own, which leave out the linear sampler it does not use.
  gpu::SamplerDescriptor point;
  const auto group0 = device.create_bind_group(
      {"ssao test group 0", pipeline.get_bind_group_layout(0),
       {{0, noisy.create_view({})}, {1, edges.create_view({})}, {2, output.create_view({})}}});
  const auto group1 = device.create_bind_group({"ssao test group 1", pipeline.get_bind_group_layout(1),
                                                {{0, device.create_sampler(point)},
                                                 {2, gpu::BufferBinding{view_buffer, 0, std::nullopt}}}});
  constexpr std::uint32_t ROW_BYTES = 256;
  const auto readback = device.create_buffer(
      {"ssao readback", ROW_BYTES * SIZE, gpu::BufferUsages::COPY_DST | gpu::BufferUsages::MAP_READ, false});
  const auto encoder = device.create_command_encoder({"ssao test"});
  {
    auto pass = encoder.begin_compute_pass({"ssao_spatial_denoise", std::nullopt});
    pass.set_pipeline(pipeline);
    pass.set_bind_group(0, group0, {});
    pass.set_bind_group(1, group1, {});
    pass.dispatch_workgroups(1);
    pass.end();
  }
  encoder.copy_texture_to_buffer({output, 0, {}, gpu::TextureAspect::All},
                                 {readback, {0, ROW_BYTES, SIZE}}, gpu::Extent3d{SIZE, SIZE, 1});
  gpu.queue.submit(encoder.finish());
  if (const auto error = device.pop_error_scope()) ADD_FAILURE() << error->message;
  const auto bytes = platform::testing::read_mapped(device, readback);
  std::vector<float> out;
  if (!bytes) {
    ADD_FAILURE() << "no read-back";
    return out;
  }
  for (std::uint32_t y = 0; y < SIZE; ++y) {
    for (std::uint32_t x = 0; x < SIZE; ++x) {
      std::uint16_t half = 0;
      std::memcpy(&half, bytes->data() + y * ROW_BYTES + x * 2, 2);
      out.push_back(from_half(half));
    }
  }
  return out;
}

TEST(SsaoPixels, DenoiserKeepsAFlatVisibilityAndTakesNothingAcrossAZeroEdge) {
  // Storage r16float is the driver's own format feature, not one every device has.
  gpu::Features features;
  features.native = gpu::FeaturesNative::TEXTURE_ADAPTER_SPECIFIC_FORMAT_FEATURES;
  auto made = platform::testing::vulkan_device(features);
  if (!made) GTEST_SKIP() << "no Vulkan 1.3 driver";
  const std::optional<ComputeGpu> gpu = ComputeGpu{std::move(made->first), std::move(made->second)};
  const auto module = shader_testing::compose_checked(
      {shader_testing::core_library("maths.wgsl"), {kelvra_render::view::view_shader_source(), "view.wgsl"}},
      kelvra_pbr::ssao::spatial_denoise_shader_source(), {}, "ssao_spatial_denoise_pixels");
  ASSERT_TRUE(module.has_value());

  // Flat: every pixel keeps v exactly.
  Images flat{std::vector<float>(SIZE * SIZE, 0.4F), std::vector<std::uint32_t>(SIZE * SIZE, 0xFFFFFFFFU)};
  const std::vector<float> kept = denoise_on_gpu(*gpu, *module, flat);
  for (const float value : kept) ASSERT_EQ(value, from_half(to_half(0.4F)));

  // A depth step between columns 3 and 4: pixels of column 3 have a zero right edge, those of
  // column 4 a zero left edge; the far side is bright, the near side varies.
  Images step{std::vector<float>(SIZE * SIZE), std::vector<std::uint32_t>(SIZE * SIZE)};
  for (std::uint32_t y = 0; y < SIZE; ++y) {
    for (std::uint32_t x = 0; x < SIZE; ++x) {
      const std::size_t i = y * SIZE + x;
      step.visibility[i] = x >= 4 ? 1.0F : 0.1F + 0.05F * static_cast<float>((x * 3 + y * 5) % 7);
      step.edges[i] = pack_edges({x == 4 ? 0.0F : 1.0F, x == 3 ? 0.0F : 1.0F, 0.8F, 0.6F});
    }
  }
  const std::vector<float> denoised = denoise_on_gpu(*gpu, *module, step);
  const std::vector<float> reference = denoise_reference(step);
  ASSERT_EQ(denoised.size(), reference.size());
  for (std::size_t i = 0; i < reference.size(); ++i) {
    // Half-float storage: within one step of the half mantissa.
    EXPECT_NEAR(denoised[i], reference[i], std::max(1e-3F, reference[i] * 1e-3F)) << "pixel " << i;
  }
  // The near side next to the step stays below every far-side value: nothing leaked across.
  for (std::uint32_t y = 0; y < SIZE; ++y) EXPECT_LE(denoised[y * SIZE + 3], 0.41F) << "row " << y;
}

}  // namespace
