// The four lookup-table passes on the software driver, with the default planet and settings, one
// low directional light and a camera 200 m above the ground: each table read back and held texel
// by texel against the CPU pass fed the tables the GPU wrote before it, so that each comparison
// tests one pass alone.

#include "atmosphere_reference.hpp"
#include "atmosphere_shader_support.hpp"

#include "kelvra_pbr/atmosphere.hpp"
#include "kelvra_pbr/atmosphere/shaders.hpp"
#include "kelvra_pbr/atmosphere/transforms.hpp"
#include "kelvra_pbr/render/light/gpu_lights.hpp"

#include "../render/compose_support.hpp"
#include "../render/gpu_compute_support.hpp"
#include "../render/mesh_shader_support.hpp"

#include <kelvra_render/view/view_uniforms.hpp>
#include <platform/buffer_layout/shader_type.hpp>
#include <platform/gpu/gpu.hpp>
#include <platform/testing/gpu.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelvra_pbr::atmosphere::tables_gpu {
namespace {

namespace gpu = platform::gpu;
namespace layout = platform::buffer_layout;
namespace ref = atmosphere::reference;

float half_to_float(std::uint16_t half) {
  const int exponent = (half >> 10U) & 0x1F;
  const int mantissa = half & 0x3FF;
  const float sign = (half & 0x8000U) != 0 ? -1.0F : 1.0F;
  if (exponent == 0) return sign * std::ldexp(static_cast<float>(mantissa), -24);
  if (exponent == 31) return mantissa == 0 ? sign * INFINITY : NAN;
  return sign * std::ldexp(static_cast<float>(mantissa + 1024), exponent - 25);
}

// Rgba16Float texels, row by row (slice by slice for a volume).
std::vector<ref::Vec4> decode(const std::vector<std::uint8_t>& bytes) {
  std::vector<ref::Vec4> out(bytes.size() / 8);
  for (std::size_t i = 0; i < out.size(); ++i) {
    std::array<std::uint16_t, 4> h{};
    std::memcpy(h.data(), bytes.data() + i * 8, 8);
    out[i] = {half_to_float(h[0]), half_to_float(h[1]), half_to_float(h[2]), half_to_float(h[3])};
  }
  return out;
}

template <class T>
gpu::Buffer uniform_buffer(const gpu::Device& device, const T& value) {
  std::vector<std::uint8_t> bytes(layout::min_size<layout::AddressSpace::Uniform, T>());
  layout::write<layout::AddressSpace::Uniform>(value, bytes.data());
  return device.create_buffer_init({"atmosphere table test uniform", bytes, gpu::BufferUsages::UNIFORM});
}

vecmath::Mat4 to_gpu(const ref::Mat4& m) {
  const auto col = [&](std::size_t c) {
    return vecmath::Vec4{m.columns[c].x, m.columns[c].y, m.columns[c].z, m.columns[c].w};
  };
  return vecmath::Mat4::from_cols(col(0), col(1), col(2), col(3));
}

// The scene both sides see: a camera 200 m up looking along -z, turned 30 degrees about y, under
// an infinite reverse-z projection; the sun 8 degrees above the horizon, off the view axis.
ref::Bindings scene() {
  ref::Bindings b;
  const float yaw = 0.5235988F, c = std::cos(yaw), s = std::sin(yaw);
  const ref::Mat4 rotation{{ref::Vec4{c, 0.0F, -s, 0.0F}, ref::Vec4{0.0F, 1.0F, 0.0F, 0.0F},
                            ref::Vec4{s, 0.0F, c, 0.0F}, ref::Vec4{0.0F, 0.0F, 0.0F, 1.0F}}};
  b.view.world_position = {0.0F, 200.0F, 0.0F};
  b.view.world_from_view = rotation;
  b.view.world_from_view.columns[3] = {0.0F, 200.0F, 0.0F, 1.0F};
  const float focal = 1.0F / std::tan(0.5F * 1.0471976F), aspect = 16.0F / 9.0F, near = 0.1F;
  b.view.view_from_clip.columns = {ref::Vec4{aspect / focal, 0.0F, 0.0F, 0.0F}, ref::Vec4{0.0F, 1.0F / focal, 0.0F, 0.0F},
                                   ref::Vec4{0.0F, 0.0F, 0.0F, 1.0F / near}, ref::Vec4{0.0F, 0.0F, -1.0F, 0.0F}};
  // The atmosphere frame: world up, the camera's backward axis laid flat (already flat here).
  b.world_from_atmosphere = rotation;
  b.world_from_atmosphere.columns[3] = {0.0F, 200.0F, 0.0F, 1.0F};
  ref::DirectionalLight sun;
  const float elevation = 0.1396263F;
  sun.direction_to_light = ref::normalize({0.6F * std::cos(elevation), std::sin(elevation), -0.8F * std::cos(elevation)});
  sun.color = {1.0F, 0.9F, 0.8F};
  b.lights.push_back(sun);
  return b;
}

class AtmosphereTablesGpu : public ::testing::Test {
 protected:
  void SetUp() override {
    gpu_ = render::gpu_compute::software_gpu();
    if (!gpu_) GTEST_SKIP() << "no software Vulkan driver";
  }

  const gpu::Device& device() const { return gpu_->device; }

  gpu::Texture table(const char* label, gpu::Extent3d size, gpu::TextureDimension dimension) const {
    gpu::TextureDescriptor descriptor;
    descriptor.label = label;
    descriptor.size = size;
    descriptor.dimension = dimension;
    descriptor.format = gpu::TextureFormat::Rgba16Float;
    descriptor.usage = gpu::TextureUsages::STORAGE_BINDING | gpu::TextureUsages::TEXTURE_BINDING |
                       gpu::TextureUsages::COPY_SRC;
    return device().create_texture(descriptor);
  }

  // Composes `file`, binds `entries` (the pass's own layout keeps only the bindings it reads) and
  // dispatches `groups`; the table read back, none after a failure the test has been told of.
  std::optional<std::vector<ref::Vec4>> run(std::string_view file, const char* label,
                                            std::vector<gpu::BindGroupEntry> entries, const gpu::Texture& out,
                                            gpu::Extent3d groups) const {
    const std::vector<render::shader_testing::Library> libraries = shader_testing::atmosphere_libraries();
    const auto module = render::shader_testing::compose_checked(
        libraries, atmosphere_shader_source(file), render::shader_testing::defs_of({}, 8), label,
        render::shader_testing::library_defs());
    if (!module) {
      ADD_FAILURE() << label << " does not compose";
      return std::nullopt;
    }
    device().push_error_scope(gpu::ErrorFilter::Validation);
    device().push_error_scope(gpu::ErrorFilter::Internal);
    const gpu::ShaderModule shader = device().create_shader_module(
        {label, gpu::ShaderSource::from_ir(std::make_shared<const platform::shader::ir::Module>(*module))});
    const auto pipeline = device().create_compute_pipeline({label, std::nullopt, shader, std::nullopt, {}});
    entries.push_back({13, out.create_view({})});
    const gpu::BindGroup group =
        device().create_bind_group({label, pipeline.get_bind_group_layout(0), std::move(entries)});
    const auto encoder = device().create_command_encoder({label});
    {
      auto pass = encoder.begin_compute_pass({label, std::nullopt});
      pass.set_pipeline(pipeline);
      pass.set_bind_group(0, group, {});
      pass.dispatch_workgroups(groups.width, groups.height, groups.depth_or_array_layers);
      pass.end();
    }
    gpu_->queue.submit(encoder.finish());
    const auto bytes = platform::testing::read_texels(device(), gpu_->queue, out, 8);
    bool failed = false;
    for (int scope = 0; scope < 2; ++scope) {
      if (const auto error = device().pop_error_scope()) {
        ADD_FAILURE() << label << ": " << error->message;
        failed = true;
      }
    }
    if (!bytes || failed) {
      ADD_FAILURE() << label << " did not run";
      return std::nullopt;
    }
    return decode(*bytes);
  }

  std::optional<render::gpu_compute::ComputeGpu> gpu_;
};

// |got - expected| within `relative` of |expected|, never tighter than 1e-6, and alpha exact.
void expect_texel(const ref::Vec4& got, const ref::Vec4& expected, float relative, const std::string& where) {
  const std::array<float, 3> g{got.x, got.y, got.z}, e{expected.x, expected.y, expected.z};
  for (std::size_t c = 0; c < 3; ++c) {
    EXPECT_NEAR(g[c], e[c], std::max(relative * std::abs(e[c]), 1e-6F)) << where << " channel " << c;
  }
  EXPECT_EQ(got.w, expected.w) << where;
}

TEST_F(AtmosphereTablesGpu, EachTableMatchesItsPassOnTheCpuFedTheGpuTables) {
  ref::Bindings b = scene();
  const Atmosphere atmosphere;
  const GpuAtmosphereSettings settings;

  AtmosphereTransform transform;
  transform.world_from_atmosphere = to_gpu(b.world_from_atmosphere);
  kelvra_render::view::ViewUniform view;
  view.world_from_view = to_gpu(b.view.world_from_view);
  view.view_from_clip = to_gpu(b.view.view_from_clip);
  view.world_position = {b.view.world_position.x, b.view.world_position.y, b.view.world_position.z};
  view.exposure = 1.0F;
  render::light::GpuLights lights;
  lights.n_directional_lights = 1;
  const ref::DirectionalLight& sun = b.lights[0];
  lights.directional_lights[0].direction_to_light = {sun.direction_to_light.x, sun.direction_to_light.y,
                                                     sun.direction_to_light.z};
  lights.directional_lights[0].color = {sun.color.x, sun.color.y, sun.color.z, 1.0F};

  const gpu::Buffer atmosphere_buffer = uniform_buffer(device(), atmosphere);
  const gpu::Buffer settings_buffer = uniform_buffer(device(), settings);
  const gpu::Buffer transform_buffer = uniform_buffer(device(), transform);
  const gpu::Buffer view_buffer = uniform_buffer(device(), view);
  const gpu::Buffer lights_buffer = uniform_buffer(device(), lights);
  gpu::SamplerDescriptor clamped;
  clamped.mag_filter = gpu::FilterMode::Linear;
  clamped.min_filter = gpu::FilterMode::Linear;
  // None of the four passes reads the sky-view table, so none needs its repeating sampler.
  const gpu::Sampler clamp_sampler = device().create_sampler(clamped);

  const vecmath::UVec2 t_size = settings.transmittance_lut_size, m_size = settings.multiscattering_lut_size,
                       s_size = settings.sky_view_lut_size;
  const vecmath::UVec3 a_size = settings.aerial_view_lut_size;
  const gpu::Texture transmittance = table("transmittance_lut", {t_size.x, t_size.y, 1}, gpu::TextureDimension::D2);
  const gpu::Texture multiscattering =
      table("multiscattering_lut", {m_size.x, m_size.y, 1}, gpu::TextureDimension::D2);
  const gpu::Texture sky_view = table("sky_view_lut", {s_size.x, s_size.y, 1}, gpu::TextureDimension::D2);
  const gpu::Texture aerial_view =
      table("aerial_view_lut", {a_size.x, a_size.y, a_size.z}, gpu::TextureDimension::D3);

  const auto uniforms = [&](std::initializer_list<std::uint32_t> numbers) {
    std::vector<gpu::BindGroupEntry> out;
    for (const std::uint32_t n : numbers) {
      switch (n) {
        case 0: out.push_back({0, gpu::BufferBinding{atmosphere_buffer, 0, std::nullopt}}); break;
        case 1: out.push_back({1, gpu::BufferBinding{settings_buffer, 0, std::nullopt}}); break;
        case 2: out.push_back({2, gpu::BufferBinding{transform_buffer, 0, std::nullopt}}); break;
        case 3: out.push_back({3, gpu::BufferBinding{view_buffer, 0, std::nullopt}}); break;
        case 4: out.push_back({4, gpu::BufferBinding{lights_buffer, 0, std::nullopt}}); break;
        case 5: out.push_back({5, transmittance.create_view({})}); break;
        case 6: out.push_back({6, clamp_sampler}); break;
        case 7: out.push_back({7, multiscattering.create_view({})}); break;
        case 8: out.push_back({8, clamp_sampler}); break;
        default: ADD_FAILURE() << "binding " << n;
      }
    }
    return out;
  };

  // Transmittance: the CPU pass needs no table.
  const auto t_texels = run(TRANSMITTANCE_LUT_SHADER_FILE, "transmittance_lut", uniforms({0, 1}), transmittance,
                            {(t_size.x + 15) / 16, (t_size.y + 15) / 16, 1});
  ASSERT_TRUE(t_texels.has_value());
  ASSERT_EQ(t_texels->size(), std::size_t{t_size.x} * t_size.y);
  b.transmittance_lut = ref::Table2D(t_size.x, t_size.y);
  b.transmittance_lut.texels = *t_texels;
  for (std::uint32_t y = 0; y < t_size.y; ++y) {
    for (std::uint32_t x = 0; x < t_size.x; ++x) {
      // Half-float storage: 5e-4 of its own.
      expect_texel(b.transmittance_lut.at(x, y), ref::transmittance_lut_texel(b, x, y), 2e-3F,
                   "transmittance " + std::to_string(x) + ", " + std::to_string(y));
    }
    if (HasFailure()) return;
  }

  // Multiscattering, one workgroup of 64 directions per texel.
  const auto m_texels = run(MULTISCATTERING_LUT_SHADER_FILE, "multiscattering_lut", uniforms({0, 1, 5, 6}),
                            multiscattering, {m_size.x, m_size.y, 1});
  ASSERT_TRUE(m_texels.has_value());
  ASSERT_EQ(m_texels->size(), std::size_t{m_size.x} * m_size.y);
  b.multiscattering_lut = ref::Table2D(m_size.x, m_size.y);
  b.multiscattering_lut.texels = *m_texels;
  for (std::uint32_t y = 0; y < m_size.y; ++y) {
    for (std::uint32_t x = 0; x < m_size.x; ++x) {
      expect_texel(b.multiscattering_lut.at(x, y), ref::multiscattering_lut_texel(b, x, y), 1e-2F,
                   "multiscattering " + std::to_string(x) + ", " + std::to_string(y));
    }
    if (HasFailure()) return;
  }

  // Sky view: 200 rows make 13 rows of 16-row groups, the last overhanging by 8.
  const auto s_texels = run(SKY_VIEW_LUT_SHADER_FILE, "sky_view_lut", uniforms({0, 1, 2, 3, 4, 5, 6, 7, 8}), sky_view,
                            {(s_size.x + 15) / 16, (s_size.y + 15) / 16, 1});
  ASSERT_TRUE(s_texels.has_value());
  ASSERT_EQ(s_texels->size(), std::size_t{s_size.x} * s_size.y);
  const std::vector<ref::Vec4>& sky = *s_texels;
  // The CPU march of all 80 000 texels is too slow under the sanitizers: whole rows at the zenith,
  // about the horizon and in the overhanging group (rows 192 to 199, which hold the nadir), and a
  // stride over the rest, its columns wrapping the seam at u = 0 and 1.
  const auto whole_row = [&](std::uint32_t y) { return y <= 1 || (y >= 98 && y <= 101) || y >= 192; };
  for (std::uint32_t y = 0; y < s_size.y; ++y) {
    if (!whole_row(y) && y % 7 != 3) continue;
    for (std::uint32_t x = 0; x < s_size.x; ++x) {
      if (!whole_row(y) && x % 11 != 0 && x != s_size.x - 1) continue;
      expect_texel(sky[std::size_t{y} * s_size.x + x], ref::sky_view_lut_texel(b, x, y), 1e-2F,
                   "sky view " + std::to_string(x) + ", " + std::to_string(y));
    }
    if (HasFailure()) return;
  }

  // Aerial view: per column, the logarithms of the in-scattering slice by slice, alpha 0.
  const auto a_texels = run(AERIAL_VIEW_LUT_SHADER_FILE, "aerial_view_lut", uniforms({0, 1, 3, 4, 5, 6, 7, 8}),
                            aerial_view, {(a_size.x + 15) / 16, (a_size.y + 15) / 16, 1});
  ASSERT_TRUE(a_texels.has_value());
  ASSERT_EQ(a_texels->size(), std::size_t{a_size.x} * a_size.y * a_size.z);
  for (std::uint32_t y = 0; y < a_size.y; ++y) {
    for (std::uint32_t x = 0; x < a_size.x; ++x) {
      const std::vector<ref::Vec4> column = ref::aerial_view_lut_column(b, x, y);
      for (std::uint32_t z = 0; z < a_size.z; ++z) {
        const ref::Vec4& got = (*a_texels)[(std::size_t{z} * a_size.y + y) * a_size.x + x];
        const ref::Vec4& expected = column[z];
        const std::string where = "aerial view " + std::to_string(x) + ", " + std::to_string(y) + ", " +
                                  std::to_string(z);
        EXPECT_NEAR(got.x, expected.x, 1e-2F) << where;
        EXPECT_NEAR(got.y, expected.y, 1e-2F) << where;
        EXPECT_NEAR(got.z, expected.z, 1e-2F) << where;
        EXPECT_EQ(got.w, 0.0F) << where;
      }
    }
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace kelvra_pbr::atmosphere::tables_gpu
