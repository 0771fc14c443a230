// The three ambient occlusion passes on the software Vulkan driver, each against a CPU version of
// it in this file: the depth chain, the main pass (with the pipelines' shader defs) and the
// denoiser, each shader as the plugin embeds it, run once on test textures and bind groups.

#include "kelvra_pbr/ssao/pipelines.hpp"

#include "../render/compose_support.hpp"
#include "../render/gpu_compute_support.hpp"
#include "../render/shader_library_sources.hpp"

#include <kelvra_render/globals.hpp>
#include <kelvra_render/render_resource/pipeline_descriptor.hpp>
#include <kelvra_render/view/view_uniforms.hpp>
#include <kelvra_shader/shader_compose.hpp>
#include <platform/gpu/descriptors.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <utility>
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

std::vector<std::uint8_t> half_bytes_of(const std::vector<float>& values) {
  std::vector<std::uint16_t> halves;
  halves.reserve(values.size());
  for (const float value : values) halves.push_back(to_half(value));
  return bytes_of(halves);
}

std::vector<float> floats_of_halves(const std::vector<std::uint8_t>& bytes) {
  std::vector<float> out(bytes.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    std::uint16_t half = 0;
    std::memcpy(&half, bytes.data() + 2 * i, 2);
    out[i] = from_half(half);
  }
  return out;
}

// The passes need r16float storage, the driver's own format feature, and depth preprocessing binds
// five storage textures in one stage, one more than the default limit.
std::optional<ComputeGpu> ssao_capable_gpu() {
  gpu::Limits limits;
  limits.max_storage_textures_per_shader_stage = kelvra_pbr::ssao::REQUIRED_STORAGE_TEXTURES;
  return kelvra_pbr::render::gpu_compute::software_gpu(
      gpu::FeaturesNative::TEXTURE_ADAPTER_SPECIFIC_FORMAT_FEATURES, limits);
}

// A square 2D texture of `size` with `mips` levels; `data` (all levels, level after level) is
// uploaded when given.
gpu::Texture pass_texture(const ComputeGpu& gpu, gpu::TextureFormat format, std::uint32_t size, gpu::TextureUsages usage,
                          std::span<const std::uint8_t> data, std::uint32_t mips = 1) {
  gpu::TextureDescriptor descriptor;
  descriptor.label = "ssao test texture";
  descriptor.size = gpu::Extent3d{size, size, 1};
  descriptor.mip_level_count = mips;
  descriptor.format = format;
  descriptor.usage = usage;
  if (data.empty()) return gpu.device.create_texture(descriptor);
  descriptor.usage |= gpu::TextureUsages::COPY_DST;
  return gpu.device.create_texture_with_data(gpu.queue, descriptor, gpu::TextureDataOrder::LayerMajor, data);
}

gpu::Texture output_texture(const ComputeGpu& gpu, gpu::TextureFormat format, std::uint32_t size, std::uint32_t mips = 1) {
  return pass_texture(gpu, format, size, gpu::TextureUsages::STORAGE_BINDING | gpu::TextureUsages::COPY_SRC, {}, mips);
}

// The byte offsets of the matrices the passes read in the view record.
constexpr std::size_t VIEW_FROM_WORLD_OFFSET = 4 * 64;
constexpr std::size_t CLIP_FROM_VIEW_OFFSET = 5 * 64;
constexpr std::size_t VIEW_FROM_CLIP_OFFSET = 6 * 64;
constexpr float NEAR_PLANE = 0.1F;

// The view record of a `size` x `size` camera at the origin looking down -z: world and view space
// the same, the infinite reverse-depth perspective of a 90 degree field of view with its near plane
// at NEAR_PLANE (device depth = near / distance), and its inverse. Matrices column after column.
std::vector<std::uint8_t> pass_view_record(std::uint32_t size) {
  std::vector<std::uint8_t> view(768, 0);
  const auto put = [&](std::size_t offset, const std::array<float, 16>& columns) {
    std::memcpy(view.data() + offset, columns.data(), sizeof(columns));
  };
  put(VIEW_FROM_WORLD_OFFSET, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
  put(CLIP_FROM_VIEW_OFFSET, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, -1, 0, 0, NEAR_PLANE, 0});
  put(VIEW_FROM_CLIP_OFFSET, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1.0F / NEAR_PLANE, 0, 0, -1, 0});
  const std::array<float, 4> viewport{0.0F, 0.0F, static_cast<float>(size), static_cast<float>(size)};
  std::memcpy(view.data() + VIEWPORT_OFFSET, viewport.data(), sizeof(viewport));
  return view;
}

// One dispatch of `module` over `workgroups` x `workgroups` workgroups with `entries` bound in the
// layouts the shader itself gives (which leave out bindings it does not use). Validation errors and
// driver faults fail the test.
void dispatch_pass(const ComputeGpu& gpu, const platform::shader::ir::Module& module,
                   const kelvra_pbr::render::gpu_compute::Entries& entries, std::uint32_t workgroups,
                   const std::string& name) {
  const gpu::Device& device = gpu.device;
  device.push_error_scope(gpu::ErrorFilter::Validation);
  device.push_error_scope(gpu::ErrorFilter::Internal);
  const gpu::ShaderModule shader = device.create_shader_module(
      {name, gpu::ShaderSource::from_ir(std::make_shared<const platform::shader::ir::Module>(module))});
  const auto pipeline = device.create_compute_pipeline({name, std::nullopt, shader, std::nullopt, {}});
  std::vector<gpu::BindGroup> groups;
  for (const auto& [group, group_entries] : entries) {
    groups.push_back(device.create_bind_group({name, pipeline.get_bind_group_layout(group), group_entries}));
  }
  const auto encoder = device.create_command_encoder({name});
  {
    auto pass = encoder.begin_compute_pass({name, std::nullopt});
    pass.set_pipeline(pipeline);
    std::uint32_t index = 0;
    for (const auto& [group, group_entries] : entries) pass.set_bind_group(group, groups[index++], {});
    pass.dispatch_workgroups(workgroups, workgroups);
    pass.end();
  }
  gpu.queue.submit(encoder.finish());
  for (int scope = 0; scope < 2; ++scope) {
    if (const auto error = device.pop_error_scope()) ADD_FAILURE() << name << ": " << error->message;
  }
}

// Mip level `level` of `texture` as floats (r16float) or words (r32uint); empty after a failed
// read-back, which the test is told of.
std::vector<float> read_half_level(const ComputeGpu& gpu, const gpu::Texture& texture, std::uint32_t level = 0) {
  const auto bytes = platform::testing::read_texels(gpu.device, gpu.queue, texture, 2, level);
  if (!bytes) {
    ADD_FAILURE() << "no read-back of level " << level;
    return {};
  }
  return floats_of_halves(*bytes);
}

std::vector<std::uint32_t> read_words(const ComputeGpu& gpu, const gpu::Texture& texture) {
  const auto bytes = platform::testing::read_texels(gpu.device, gpu.queue, texture, 4);
  if (!bytes) {
    ADD_FAILURE() << "no read-back";
    return {};
  }
  return kelvra_pbr::render::gpu_compute::as<std::uint32_t>(*bytes);
}

// Within the rounding of one half-float step (the GPU may round either way).
bool within_half_step(float value, float reference) {
  return std::fabs(value - reference) <= std::max(1e-6F, std::fabs(reference) * (1.0F / 1024.0F));
}

// Runs spatial_denoise.wgsl over `images`: the denoised visibility, read back as floats.
std::vector<float> denoise_on_gpu(const ComputeGpu& gpu, const platform::shader::ir::Module& module,
                                  const Images& images) {
  const auto noisy = pass_texture(gpu, gpu::TextureFormat::R16Float, SIZE, gpu::TextureUsages::TEXTURE_BINDING,
                                  half_bytes_of(images.visibility));
  const auto edges = pass_texture(gpu, gpu::TextureFormat::R32Uint, SIZE, gpu::TextureUsages::TEXTURE_BINDING,
                                  bytes_of(images.edges));
  const auto output = output_texture(gpu, gpu::TextureFormat::R16Float, SIZE);
  const auto view_buffer = gpu.buffer(pass_view_record(SIZE), gpu::BufferUsages::UNIFORM);
  dispatch_pass(gpu, module,
                {{0, {{0, noisy.create_view({})}, {1, edges.create_view({})}, {2, output.create_view({})}}},
                 {1, {{0, gpu.device.create_sampler({})}, {2, gpu::BufferBinding{view_buffer, 0, std::nullopt}}}}},
                1, "ssao_spatial_denoise");
  return read_half_level(gpu, output);
}

// ---- The depth chain -------------------------------------------------------------------------

constexpr std::uint32_t CHAIN_SIZE = 64;
constexpr std::uint32_t CHAIN_LEVELS = 5;

// The depth preprocessing's average of a 2 x 2 block (top-left, top-right, bottom-left,
// bottom-right), in the shader's single-precision steps.
float chain_weighted_average(float d0, float d1, float d2, float d3) {
  const float effect_radius = 0.75F * 0.5F * 1.457F;
  const float falloff_range = 0.615F * effect_radius;
  const float falloff_from = effect_radius * (1.0F - 0.615F);
  const float falloff_mul = -1.0F / falloff_range;
  const float falloff_add = falloff_from / falloff_range + 1.0F;
  const float least = std::min(std::min(d0, d1), std::min(d2, d3));
  const auto weight = [&](float d) { return std::clamp((d - least) * falloff_mul + falloff_add, 0.0F, 1.0F); };
  const float w0 = weight(d0), w1 = weight(d1), w2 = weight(d2), w3 = weight(d3);
  return (w0 * d0 + w1 * d1 + w2 * d2 + w3 * d3) / (w0 + w1 + w2 + w3);
}

// The chain of `depth` (CHAIN_SIZE square): level 0 the depth itself, each further level the
// weighted average of the 2 x 2 texels below, before the half-float store.
std::array<std::vector<float>, CHAIN_LEVELS> depth_chain_reference(const std::vector<float>& depth) {
  std::array<std::vector<float>, CHAIN_LEVELS> levels;
  levels[0] = depth;
  for (std::uint32_t level = 1; level < CHAIN_LEVELS; ++level) {
    const std::uint32_t below = CHAIN_SIZE >> (level - 1), size = below / 2;
    const std::vector<float>& previous = levels[level - 1];
    levels[level].resize(std::size_t{size} * size);
    for (std::uint32_t y = 0; y < size; ++y) {
      for (std::uint32_t x = 0; x < size; ++x) {
        const auto at = [&](std::uint32_t dx, std::uint32_t dy) {
          return previous[std::size_t{2 * y + dy} * below + 2 * x + dx];
        };
        levels[level][std::size_t{y} * size + x] = chain_weighted_average(at(0, 0), at(1, 0), at(0, 1), at(1, 1));
      }
    }
  }
  return levels;
}

std::vector<kelvra_pbr::render::shader_testing::Library> pass_libraries() {
  return {shader_testing::core_library("maths.wgsl"),
          {kelvra_render::globals::globals_shader_source(), "globals.wgsl"},
          {kelvra_render::view::view_shader_source(), "view.wgsl"}};
}

TEST(SsaoPixels, DepthChainIsTheWeightedAverageAtEveryLevel) {
  const std::optional<ComputeGpu> gpu = ssao_capable_gpu();
  if (!gpu) GTEST_SKIP() << "no Vulkan 1.3 driver";
  const auto module = shader_testing::compose_checked(pass_libraries(), kelvra_pbr::ssao::preprocess_depth_shader_source(),
                                                      {}, "ssao_preprocess_depth_pixels");
  ASSERT_TRUE(module.has_value());

  // A slope of device depths with scattered jumps: some far enough behind to weigh partly
  // (0.35 behind), some to weigh nothing (0.9), a sky block of zeros, and the top-left block
  // (0.1, 0.1, 0.1, 0.9).
  std::vector<float> depth(std::size_t{CHAIN_SIZE} * CHAIN_SIZE);
  for (std::uint32_t y = 0; y < CHAIN_SIZE; ++y) {
    for (std::uint32_t x = 0; x < CHAIN_SIZE; ++x) {
      float d = 0.05F + 0.003F * static_cast<float>(x) + 0.002F * static_cast<float>(y);
      if ((x * 7 + y * 13) % 11 == 0) d += 0.35F;
      if ((x * 5 + y * 3) % 17 == 0) d = 0.9F;
      if (x >= 48 && y >= 48 && x < 56 && y < 56) d = 0.0F;
      depth[std::size_t{y} * CHAIN_SIZE + x] = d;
    }
  }
  depth[0] = depth[1] = depth[CHAIN_SIZE] = 0.1F;
  depth[CHAIN_SIZE + 1] = 0.9F;
  const auto reference = depth_chain_reference(depth);

  const auto input = pass_texture(*gpu, gpu::TextureFormat::Depth32Float, CHAIN_SIZE,
                                  gpu::TextureUsages::TEXTURE_BINDING, bytes_of(depth));
  const auto chain = output_texture(*gpu, gpu::TextureFormat::R16Float, CHAIN_SIZE, CHAIN_LEVELS);
  const auto view_buffer = gpu->buffer(pass_view_record(CHAIN_SIZE), gpu::BufferUsages::UNIFORM);
  std::vector<gpu::BindGroupEntry> group0{{0, input.create_view({})}};
  for (std::uint32_t level = 0; level < CHAIN_LEVELS; ++level) {
    gpu::TextureViewDescriptor single;
    single.label = "ssao_preprocessed_depth_texture_mip_view";
    single.base_mip_level = level;
    single.mip_level_count = 1;
    group0.push_back({level + 1, chain.create_view(single)});
  }
  dispatch_pass(*gpu, *module,
                {{0, group0},
                 {1, {{0, gpu->device.create_sampler({})}, {2, gpu::BufferBinding{view_buffer, 0, std::nullopt}}}}},
                CHAIN_SIZE / 16, "ssao_preprocess_depth");

  for (std::uint32_t level = 0; level < CHAIN_LEVELS; ++level) {
    const std::vector<float> written = read_half_level(*gpu, chain, level);
    ASSERT_EQ(written.size(), reference[level].size()) << "level " << level;
    for (std::size_t i = 0; i < written.size(); ++i) {
      ASSERT_TRUE(within_half_step(written[i], reference[level][i]))
          << "level " << level << " texel " << i << ": " << written[i] << " against " << reference[level][i];
    }
    if (level == 1) {
      // The 0.9 lies more than the effect radius behind the block's nearest depth: no weight.
      EXPECT_TRUE(within_half_step(written[0], 0.1F)) << written[0];
    }
  }
}

// ---- The main pass ---------------------------------------------------------------------------

struct Vec3f {
  float x, y, z;
  friend Vec3f operator+(Vec3f a, Vec3f b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
  friend Vec3f operator-(Vec3f a, Vec3f b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
  friend Vec3f operator*(Vec3f a, float s) { return {a.x * s, a.y * s, a.z * s}; }
};
float dot3(Vec3f a, Vec3f b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3f cross3(Vec3f a, Vec3f b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
Vec3f normalize3(Vec3f a) { return a * (1.0F / std::sqrt(dot3(a, a))); }
float saturate1(float v) { return std::clamp(v, 0.0F, 1.0F); }
float fract1(float v) { return v - std::floor(v); }

constexpr float PI_F = 3.141592653589793F;
constexpr float HALF_PI_F = 1.57079632679F;

float occlusion_fast_acos(float in_x) {
  const float x = std::fabs(in_x);
  const float res = (-0.156583F * x + HALF_PI_F) * std::sqrt(1.0F - x);
  return in_x >= 0.0F ? res : PI_F - res;
}

// What the main pass reads: the depth chain and the world normals (both as their half-float
// texels hold them), the thickness and the sample counts.
struct OcclusionScene {
  std::array<std::vector<float>, CHAIN_LEVELS> chain;
  std::vector<std::array<float, 4>> normals;  // encoded as n * 0.5 + 0.5
  float thickness = 0.25F;
  std::uint32_t slices = 1;
  std::uint32_t samples = 1;
};

struct OcclusionTexel {
  float visibility = 1.0F;
  float unclamped = 1.0F;
  std::array<float, 4> edges{};
  // False where a sample read a zero depth (nothing rendered): such a position lies at infinity
  // and the pass gives the pixel no defined visibility.
  bool defined = true;
};

// The main pass on the CPU for pixel (px, py), in the shader's single-precision steps; reads clamp
// to the edge and the mip level of a sample is the nearest one, as the shader's samplers do.
OcclusionTexel occlusion_reference(const OcclusionScene& scene, int px, int py) {
  const auto texel = [&](std::uint32_t level, int x, int y) {
    const int size = static_cast<int>(CHAIN_SIZE >> level);
    return scene.chain[level][static_cast<std::size_t>(std::clamp(y, 0, size - 1)) * static_cast<std::size_t>(size) +
                              static_cast<std::size_t>(std::clamp(x, 0, size - 1))];
  };
  OcclusionTexel out;
  const auto sample_depth = [&](float u, float v, float lod) {
    const auto level = static_cast<std::uint32_t>(std::clamp(static_cast<int>(std::floor(lod + 0.5F)), 0, 4));
    const float size = static_cast<float>(CHAIN_SIZE >> level);
    const float x = u * size - 0.5F, y = v * size - 0.5F;
    const float x0 = std::floor(x), y0 = std::floor(y);
    const float fx = x - x0, fy = y - y0;
    const int ix = static_cast<int>(x0), iy = static_cast<int>(y0);
    const float top = texel(level, ix, iy) * (1.0F - fx) + texel(level, ix + 1, iy) * fx;
    const float bottom = texel(level, ix, iy + 1) * (1.0F - fx) + texel(level, ix + 1, iy + 1) * fx;
    const float depth = top * (1.0F - fy) + bottom * fy;
    if (depth == 0.0F) out.defined = false;
    return depth;
  };
  const auto reconstruct = [](float depth, float u, float v) {
    const float w = depth * (1.0F / NEAR_PLANE);
    return Vec3f{(u * 2.0F - 1.0F) / w, (1.0F - 2.0F * v) / w, -1.0F / w};
  };

  // Edge weights and the centre depth.
  const float centre = texel(0, px, py);
  std::array<float, 4> e{texel(0, px - 1, py) - centre, texel(0, px + 1, py) - centre, texel(0, px, py - 1) - centre,
                         texel(0, px, py + 1) - centre};
  const float slope_lr = (e[1] - e[0]) * 0.5F, slope_tb = (e[3] - e[2]) * 0.5F;
  const std::array<float, 4> adjusted{e[0] + slope_lr, e[1] - slope_lr, e[2] + slope_tb, e[3] - slope_tb};
  for (std::size_t i = 0; i < 4; ++i) {
    const float difference = std::min(std::fabs(e[i]), std::fabs(adjusted[i]));
    out.edges[i] = centre > 0.0F ? saturate1(1.25F - difference / (centre * 0.011F)) : 0.0F;
  }

  const float slice_count = static_cast<float>(scene.slices);
  const float samples_per_side = static_cast<float>(scene.samples);
  const float effect_radius = 0.5F * 1.457F;
  const float size = static_cast<float>(CHAIN_SIZE);
  const float u = (static_cast<float>(px) + 0.5F) / size, v = (static_cast<float>(py) + 0.5F) / size;
  const Vec3f position = reconstruct(centre + 0.00001F, u, v);
  const auto& encoded = scene.normals[static_cast<std::size_t>(py) * CHAIN_SIZE + static_cast<std::size_t>(px)];
  const Vec3f normal{encoded[0] * 2.0F - 1.0F, encoded[1] * 2.0F - 1.0F, encoded[2] * 2.0F - 1.0F};
  const Vec3f view_vec = normalize3(position * -1.0F);
  // The table's row is the pixel's y.
  const std::uint32_t index = kelvra_pbr::ssao::hilbert_index(static_cast<std::uint32_t>(py % 64),
                                                              static_cast<std::uint32_t>(px % 64));
  const float noise_x = fract1(0.5F + static_cast<float>(index) * 0.75487766624669276005F);
  const float noise_y = fract1(0.5F + static_cast<float>(index) * 0.5698402909980532659114F);
  const float sample_scale = (-0.5F * effect_radius * 1.0F) / position.z;
  const float sectors = samples_per_side * 2.0F;

  const auto process_sample = [&](Vec3f delta, float direction, float n, std::uint32_t& mask) {
    const Vec3f back = delta - view_vec * scene.thickness;
    const auto angle_to_view = [&](Vec3f to) {
      return occlusion_fast_acos(std::clamp(dot3(normalize3(to), view_vec), -1.0F, 1.0F));
    };
    // The angles as fractions of the half turn, as `n` is.
    float first = saturate1(n - direction * angle_to_view(delta) * (1.0F / PI_F));
    float second = saturate1(n - direction * angle_to_view(back) * (1.0F / PI_F));
    if (direction >= 0.0F) std::swap(first, second);
    if (std::isnan(first) || std::isnan(second)) {
      out.defined = false;
      return;
    }
    // The sectors whose centres the range covers.
    const std::uint32_t start = std::min(static_cast<std::uint32_t>(std::floor(first * sectors + 0.5F)), 32U);
    const std::uint32_t end = std::min(static_cast<std::uint32_t>(std::floor(second * sectors + 0.5F)), 32U);
    const std::uint32_t count = std::min(end > start ? end - start : 0U, 32U - start);
    if (count > 0) mask |= (count == 32 ? 0xFFFFFFFFU : ((1U << count) - 1U)) << start;
  };

  std::uint32_t occluded = 0;
  for (float slice_t = 0.0F; slice_t < slice_count; slice_t += 1.0F) {
    const float phi = (PI_F / slice_count) * (slice_t + noise_x);
    const float omega_x = std::cos(phi), omega_y = std::sin(phi);
    const Vec3f direction{omega_x, omega_y, 0.0F};
    const Vec3f orthographic = direction - view_vec * dot3(direction, view_vec);
    const Vec3f axis = cross3(direction, view_vec);
    const Vec3f projected = normal - axis * dot3(normal, axis);
    const float projected_length = std::sqrt(dot3(projected, projected));
    const float along = dot3(orthographic, projected);
    const float sign_norm = along > 0.0F ? 1.0F : along < 0.0F ? -1.0F : 0.0F;
    const float cos_norm = saturate1(dot3(projected, view_vec) / projected_length);
    const float n = (HALF_PI_F - sign_norm * occlusion_fast_acos(cos_norm)) * (1.0F / PI_F);
    std::uint32_t mask = 0;
    const float step_x = omega_x * sample_scale, step_y = -omega_y * sample_scale;
    for (float sample_t = 0.0F; sample_t < samples_per_side; sample_t += 1.0F) {
      const float t = fract1(noise_y + (slice_t + sample_t * samples_per_side) * 0.6180339887498948482F);
      float s = (sample_t + t) / samples_per_side;
      s *= s;
      const float ox = s * step_x, oy = s * step_y;
      const float lod = std::clamp(std::log2(std::sqrt(ox * size * ox * size + oy * size * oy * size)) - 3.3F, 0.0F, 5.0F);
      const Vec3f first = reconstruct(sample_depth(u + ox, v + oy, lod), u + ox, v + oy);
      const Vec3f second = reconstruct(sample_depth(u - ox, v - oy, lod), u - ox, v - oy);
      // Samples beyond the view's edge mark nothing.
      const auto in_view = [](float su, float sv) {
        return su >= 0.0F && su <= 1.0F && sv >= 0.0F && sv <= 1.0F;
      };
      if (in_view(u + ox, v + oy)) process_sample(first - position, -1.0F, n, mask);
      if (in_view(u - ox, v - oy)) process_sample(second - position, 1.0F, n, mask);
    }
    occluded += static_cast<std::uint32_t>(std::popcount(mask));
  }
  out.unclamped = 1.0F - static_cast<float>(occluded) / (slice_count * 2.0F * samples_per_side);
  out.visibility = std::clamp(out.unclamped, 0.03F, 1.0F);
  return out;
}

// The main pass's shader defs as the pipelines specialise it without temporal jitter. The defs come
// from the key alone: the resource's layouts, samplers and shader are empty stand-ins here.
std::vector<kelvra_shader::ShaderDefVal> main_pass_defs(
    const kelvra_pbr::ssao::ScreenSpaceAmbientOcclusionQualityLevel& quality) {
  namespace rr = kelvra_render::render_resource;
  const rr::BindGroupLayout layout{gpu::BindGroupLayout{}};
  const rr::Sampler sampler{rr::SamplerId::next(), gpu::Sampler{}};
  const kelvra_pbr::ssao::SsaoPipelines pipelines{
      {}, {}, layout, layout, layout, layout, rr::TextureView{gpu::TextureView{}}, sampler, sampler, {}};
  return pipelines.specialize({quality, false}).shader_defs;
}

struct OcclusionOutput {
  std::vector<float> visibility;
  std::vector<std::uint32_t> edges;
};

// Runs ssao.wgsl over `scene` with the shader defs the pipelines give `quality` (no temporal
// jitter): the visibility and the edge words, read back.
OcclusionOutput occlusion_on_gpu(const ComputeGpu& gpu, const OcclusionScene& scene,
                                 const kelvra_pbr::ssao::ScreenSpaceAmbientOcclusionQualityLevel& quality) {
  const auto module = shader_testing::compose_checked(pass_libraries(), kelvra_pbr::ssao::ssao_shader_source(),
                                                      kelvra_shader::shader::to_composer_defs(main_pass_defs(quality)),
                                                      "ssao_main_pass_pixels");
  if (!module) return {};
  std::vector<float> chain_texels;
  for (const auto& level : scene.chain) chain_texels.insert(chain_texels.end(), level.begin(), level.end());
  const auto chain = pass_texture(gpu, gpu::TextureFormat::R16Float, CHAIN_SIZE, gpu::TextureUsages::TEXTURE_BINDING,
                                  half_bytes_of(chain_texels), CHAIN_LEVELS);
  std::vector<float> normal_texels;
  for (const auto& normal : scene.normals) normal_texels.insert(normal_texels.end(), normal.begin(), normal.end());
  const auto normals = pass_texture(gpu, gpu::TextureFormat::Rgba16Float, CHAIN_SIZE,
                                    gpu::TextureUsages::TEXTURE_BINDING, half_bytes_of(normal_texels));
  const auto table = kelvra_pbr::ssao::hilbert_index_table();
  const auto lut = pass_texture(gpu, gpu::TextureFormat::R16Uint, kelvra_pbr::ssao::HILBERT_WIDTH,
                                gpu::TextureUsages::TEXTURE_BINDING,
                                bytes_of(std::vector<std::uint16_t>(table.begin(), table.end())));
  const auto visibility = output_texture(gpu, gpu::TextureFormat::R16Float, CHAIN_SIZE);
  const auto edges = output_texture(gpu, gpu::TextureFormat::R32Uint, CHAIN_SIZE);
  const auto view_buffer = gpu.buffer(pass_view_record(CHAIN_SIZE), gpu::BufferUsages::UNIFORM);
  std::vector<std::uint8_t> thickness(16, 0);
  std::memcpy(thickness.data(), &scene.thickness, 4);
  const auto thickness_buffer = gpu.buffer(thickness, gpu::BufferUsages::UNIFORM);
  gpu::SamplerDescriptor linear;
  linear.mag_filter = gpu::FilterMode::Linear;
  linear.min_filter = gpu::FilterMode::Linear;
  // Without temporal jitter the shader reads no globals, so its layout has no binding 5.
  dispatch_pass(gpu, *module,
                {{0,
                  {{0, chain.create_view({})},
                   {1, normals.create_view({})},
                   {2, lut.create_view({})},
                   {3, visibility.create_view({})},
                   {4, edges.create_view({})},
                   {6, gpu::BufferBinding{thickness_buffer, 0, 4}}}},
                 {1,
                  {{0, gpu.device.create_sampler({})},
                   {1, gpu.device.create_sampler(linear)},
                   {2, gpu::BufferBinding{view_buffer, 0, std::nullopt}}}}},
                CHAIN_SIZE / 8, "ssao_main_pass");
  return {read_half_level(gpu, visibility), read_words(gpu, edges)};
}

TEST(SsaoPixels, MainPassOverADepthStepMatchesTheReferenceWithinOneSector) {
  using Quality = kelvra_pbr::ssao::ScreenSpaceAmbientOcclusionQualityLevel;
  const std::optional<ComputeGpu> gpu = ssao_capable_gpu();
  if (!gpu) GTEST_SKIP() << "no Vulkan 1.3 driver";

  // A far wall 6 units away with a near slab 1.5 units away in front of its middle, cut by a
  // narrow slot through which the wall shows; the slab's normals lean to the right. A sky corner
  // (depth 0) at the top left has no edges.
  const auto device_depth = [](float distance) { return NEAR_PLANE / distance; };
  std::vector<float> depth(std::size_t{CHAIN_SIZE} * CHAIN_SIZE);
  std::vector<std::array<float, 4>> normals(depth.size());
  for (std::uint32_t y = 0; y < CHAIN_SIZE; ++y) {
    for (std::uint32_t x = 0; x < CHAIN_SIZE; ++x) {
      const bool slab = x >= 20 && x < 44 && y >= 16 && y < 48 && !(x >= 31 && x < 34);
      const std::size_t i = std::size_t{y} * CHAIN_SIZE + x;
      depth[i] = x < 4 && y < 4 ? 0.0F : device_depth(slab ? 1.5F : 6.0F);
      const Vec3f normal = slab ? normalize3({0.4F, 0.0F, 1.0F}) : Vec3f{0.0F, 0.0F, 1.0F};
      normals[i] = {from_half(to_half(normal.x * 0.5F + 0.5F)), from_half(to_half(normal.y * 0.5F + 0.5F)),
                    from_half(to_half(normal.z * 0.5F + 0.5F)), 1.0F};
    }
  }
  OcclusionScene scene;
  scene.chain = depth_chain_reference(depth);
  for (auto& level : scene.chain) {
    for (float& texel : level) texel = from_half(to_half(texel));
  }
  scene.normals = normals;
  // Thick enough that a near occluder hides every sector from its front to the far side.
  scene.thickness = 8.0F;

  for (const auto& [name, quality] : std::vector<std::pair<const char*, Quality>>{{"low", Quality::low()},
                                                                                   {"high", Quality::high()}}) {
    SCOPED_TRACE(name);
    std::tie(scene.slices, scene.samples) = quality.sample_counts();
    const OcclusionOutput output = occlusion_on_gpu(*gpu, scene, quality);
    ASSERT_EQ(output.visibility.size(), depth.size());
    ASSERT_EQ(output.edges.size(), depth.size());
    const float sector = 1.0F / static_cast<float>(2 * scene.slices * scene.samples);
    std::size_t clamped = 0;
    std::vector<float> seen;
    for (int y = 0; y < static_cast<int>(CHAIN_SIZE); ++y) {
      for (int x = 0; x < static_cast<int>(CHAIN_SIZE); ++x) {
        const std::size_t i = static_cast<std::size_t>(y) * CHAIN_SIZE + static_cast<std::size_t>(x);
        const OcclusionTexel reference = occlusion_reference(scene, x, y);
        const std::array<float, 4> edges = unpack_edges(output.edges[i]);
        for (std::size_t side = 0; side < 4; ++side) {
          EXPECT_NEAR(edges[side], reference.edges[side], 1.5F / 255.0F) << "pixel " << x << ", " << y << " side " << side;
        }
        if (!reference.defined) continue;
        const float visibility = output.visibility[i];
        EXPECT_NEAR(visibility, reference.visibility, sector + 1e-3F) << "pixel " << x << ", " << y;
        // Half-float storage may round the clamp down by one step.
        EXPECT_GE(visibility, 0.03F * (1.0F - 1.0F / 1024.0F)) << "pixel " << x << ", " << y;
        if (reference.unclamped <= 0.0F && within_half_step(visibility, 0.03F)) ++clamped;
        if (std::none_of(seen.begin(), seen.end(), [&](float v) { return within_half_step(v, visibility); })) {
          seen.push_back(visibility);
        }
      }
    }
    // Nothing rendered: no edges towards any neighbour.
    EXPECT_EQ(output.edges[CHAIN_SIZE + 1], 0U);
    // The slot is fully occluded somewhere: the clamp is reached, not just the range.
    EXPECT_GT(clamped, 0U);
    if (quality == Quality::low()) {
      // One slice of four sectors: 1, 0.75, 0.5, 0.25 or the clamp, and more than one of them.
      constexpr std::array<float, 5> STEPS{0.03F, 0.25F, 0.5F, 0.75F, 1.0F};
      for (const float v : seen) {
        EXPECT_TRUE(std::any_of(STEPS.begin(), STEPS.end(), [&](float step) { return within_half_step(v, step); }))
            << v;
      }
      EXPECT_GE(seen.size(), 4U);
    }
  }
}

// ---- A cube on the ground ----------------------------------------------------------------------

// What a pixel of the cube scene shows.
enum class Shows : std::uint8_t { Sky, Ground, Cube };

struct CubeScene {
  std::vector<float> depth;
  std::vector<std::array<float, 4>> normals;  // view space, encoded as the prepass stores them
  std::vector<Shows> shows;
};

// A 2 x 2 x 2 cube standing on the ground plane y = 0 (x and z from -1 to 1), seen from (0, 4, 5)
// towards (0, 0.5, 0) by the pass's camera (90 degree field of view, reverse depth): the ground
// fills the view, the cube its middle, its top and front faces visible. Each pixel's centre ray is
// traced; depths and normals are as the depth and normal prepasses give them.
CubeScene cube_on_ground() {
  CubeScene out;
  out.depth.resize(std::size_t{CHAIN_SIZE} * CHAIN_SIZE);
  out.normals.resize(out.depth.size());
  out.shows.resize(out.depth.size());
  const Vec3f eye{0.0F, 4.0F, 5.0F};
  const Vec3f target{0.0F, 0.5F, 0.0F};
  const Vec3f forward = normalize3(target - eye);
  const Vec3f right = normalize3(cross3(forward, Vec3f{0.0F, 1.0F, 0.0F}));
  const Vec3f up = cross3(right, forward);
  for (std::uint32_t y = 0; y < CHAIN_SIZE; ++y) {
    for (std::uint32_t x = 0; x < CHAIN_SIZE; ++x) {
      const float u = (static_cast<float>(x) + 0.5F) / CHAIN_SIZE;
      const float v = (static_cast<float>(y) + 0.5F) / CHAIN_SIZE;
      const Vec3f dir = right * (u * 2.0F - 1.0F) + up * (1.0F - 2.0F * v) + forward;
      float best = 1e30F;
      Vec3f normal{0, 0, 0};
      Shows shows = Shows::Sky;
      if (dir.y < 0.0F) {
        best = -eye.y / dir.y;
        normal = {0.0F, 1.0F, 0.0F};
        shows = Shows::Ground;
      }
      // The slabs of the cube: the entry is the last of the three near planes.
      const float lo[3] = {-1.0F, 0.0F, -1.0F}, hi[3] = {1.0F, 2.0F, 1.0F};
      const float o[3] = {eye.x, eye.y, eye.z}, d[3] = {dir.x, dir.y, dir.z};
      float t0 = -1e30F, t1 = 1e30F;
      int axis = -1;
      float sign = 0.0F;
      bool miss = false;
      for (int a = 0; a < 3; ++a) {
        if (std::fabs(d[a]) < 1e-9F) {
          if (o[a] < lo[a] || o[a] > hi[a]) miss = true;
          continue;
        }
        float ta = (lo[a] - o[a]) / d[a], tb = (hi[a] - o[a]) / d[a];
        float sa = -1.0F;
        if (ta > tb) {
          std::swap(ta, tb);
          sa = 1.0F;
        }
        if (ta > t0) {
          t0 = ta;
          axis = a;
          sign = sa;
        }
        t1 = std::min(t1, tb);
      }
      if (!miss && t0 <= t1 && t0 > 0.0F && t0 < best) {
        best = t0;
        normal = {axis == 0 ? sign : 0.0F, axis == 1 ? sign : 0.0F, axis == 2 ? sign : 0.0F};
        shows = Shows::Cube;
      }
      const std::size_t i = std::size_t{y} * CHAIN_SIZE + x;
      out.shows[i] = shows;
      if (shows == Shows::Sky) {
        out.depth[i] = 0.0F;
        out.normals[i] = {0.5F, 0.5F, 0.5F, 1.0F};
        continue;
      }
      const Vec3f hit = eye + dir * best;
      const Vec3f rel = hit - eye;
      const float view_z = -dot3(rel, forward);
      out.depth[i] = NEAR_PLANE / -view_z;
      const Vec3f n{dot3(normal, right), dot3(normal, up), -dot3(normal, forward)};
      out.normals[i] = {from_half(to_half(n.x * 0.5F + 0.5F)), from_half(to_half(n.y * 0.5F + 0.5F)),
                        from_half(to_half(n.z * 0.5F + 0.5F)), 1.0F};
    }
  }
  return out;
}

// The place ambient occlusion exists for: where the cube's front face meets the ground, both sides
// of the crease darken; open ground away from the cube keeps its light, as a flat surface must.
TEST(SsaoPixels, TheCreaseOfACubeOnTheGroundDarkensAndOpenGroundStaysLit) {
  using Quality = kelvra_pbr::ssao::ScreenSpaceAmbientOcclusionQualityLevel;
  const std::optional<ComputeGpu> gpu = ssao_capable_gpu();
  if (!gpu) GTEST_SKIP() << "no Vulkan 1.3 driver";
  const CubeScene cube = cube_on_ground();
  OcclusionScene scene;
  scene.chain = depth_chain_reference(cube.depth);
  for (auto& level : scene.chain) {
    for (float& texel : level) texel = from_half(to_half(texel));
  }
  scene.normals = cube.normals;
  scene.thickness = kelvra_pbr::ssao::ScreenSpaceAmbientOcclusion{}.constant_object_thickness;
  std::tie(scene.slices, scene.samples) = Quality::high().sample_counts();
  const OcclusionOutput output = occlusion_on_gpu(*gpu, scene, Quality::high());
  ASSERT_EQ(output.visibility.size(), cube.depth.size());

  constexpr int SIZE_I = static_cast<int>(CHAIN_SIZE);
  const auto shows = [&](int x, int y) {
    if (x < 0 || y < 0 || x >= SIZE_I || y >= SIZE_I) return Shows::Sky;
    return cube.shows[static_cast<std::size_t>(y * SIZE_I + x)];
  };
  const auto near_cube = [&](int x, int y, int reach) {
    for (int dy = -reach; dy <= reach; ++dy) {
      for (int dx = -reach; dx <= reach; ++dx) {
        if (shows(x + dx, y + dy) == Shows::Cube) return true;
      }
    }
    return false;
  };
  const float sector = 1.0F / static_cast<float>(2 * scene.slices * scene.samples);
  float crease = 0.0F, open = 0.0F, open_min = 1.0F;
  std::size_t crease_count = 0, open_count = 0;
  for (int y = 0; y < SIZE_I; ++y) {
    for (int x = 0; x < SIZE_I; ++x) {
      const float visibility = output.visibility[static_cast<std::size_t>(y * SIZE_I + x)];
      const OcclusionTexel reference = occlusion_reference(scene, x, y);
      if (reference.defined) {
        EXPECT_NEAR(visibility, reference.visibility, sector + 1e-3F) << "pixel " << x << ", " << y;
      }
      // The bottom row of the front face and the ground row below it, corners left out.
      const auto bottom_edge = [&](int row) {
        return shows(x - 1, row) == Shows::Cube && shows(x, row) == Shows::Cube &&
               shows(x + 1, row) == Shows::Cube && shows(x, row + 1) == Shows::Ground;
      };
      if (bottom_edge(y) || bottom_edge(y - 1)) {
        crease += visibility;
        ++crease_count;
      } else if (shows(x, y) == Shows::Ground && !near_cube(x, y, 6)) {
        open += visibility;
        open_min = std::min(open_min, visibility);
        ++open_count;
      }
    }
  }
  ASSERT_GE(crease_count, 16U);
  ASSERT_GT(open_count, 2000U);
  crease /= static_cast<float>(crease_count);
  open /= static_cast<float>(open_count);
  EXPECT_LT(crease, 0.85F);
  EXPECT_GT(open, 0.99F);
  // Half-float depths far away may tip a sample or two over the border; never more.
  EXPECT_GE(open_min, 1.0F - 2.0F * sector - 1e-3F);
}

TEST(SsaoPixels, DenoiserKeepsAFlatVisibilityAndTakesNothingAcrossAZeroEdge) {
  const std::optional<ComputeGpu> gpu = ssao_capable_gpu();
  if (!gpu) GTEST_SKIP() << "no Vulkan 1.3 driver";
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
