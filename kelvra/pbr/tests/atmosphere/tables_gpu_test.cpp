// The four lookup-table passes on the software driver, with the default planet and settings, one
// low directional light and a camera 200 m above the ground: each table read back and held texel
// by texel against the CPU pass fed the tables the GPU wrote before it, so that each comparison
// tests one pass alone.

#include "atmosphere_gpu_support.hpp"
#include "atmosphere_reference.hpp"

#include "kelvra_pbr/atmosphere.hpp"

#include "../render/gpu_compute_support.hpp"

#include <platform/gpu/gpu.hpp>
#include <platform/testing/gpu.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvra_pbr::atmosphere::tables_gpu {
namespace {

namespace gpu = platform::gpu;
namespace ref = atmosphere::reference;

class AtmosphereTablesGpu : public ::testing::Test {
 protected:
  void SetUp() override {
    gpu_ = render::gpu_compute::software_gpu();
    if (!gpu_) GTEST_SKIP() << "no software Vulkan driver";
  }

  // Runs `pass` of `passes` alone and reads its table back; none after a failure the test has been
  // told of.
  std::optional<std::vector<ref::Vec4>> run(const gpu_testing::TablePasses& passes,
                                            gpu_testing::TablePasses::Pass pass) const {
    const gpu::Device& device = gpu_->device;
    device.push_error_scope(gpu::ErrorFilter::Validation);
    device.push_error_scope(gpu::ErrorFilter::Internal);
    const auto encoder = device.create_command_encoder({"atmosphere table test"});
    passes.record(encoder, pass);
    gpu_->queue.submit(encoder.finish());
    const auto bytes = platform::testing::read_texels(device, gpu_->queue, passes.table(pass), 8);
    bool failed = false;
    for (int scope = 0; scope < 2; ++scope) {
      if (const auto error = device.pop_error_scope()) {
        ADD_FAILURE() << "pass " << pass << ": " << error->message;
        failed = true;
      }
    }
    if (!bytes || failed) {
      ADD_FAILURE() << "pass " << pass << " did not run";
      return std::nullopt;
    }
    return gpu_testing::decode(*bytes);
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
  ref::Bindings b = gpu_testing::table_scene();
  using Passes = gpu_testing::TablePasses;
  std::string error;
  const Passes passes(gpu_->device, b, error);
  ASSERT_TRUE(passes.ready()) << error;
  const GpuAtmosphereSettings settings;
  const vecmath::UVec2 t_size = settings.transmittance_lut_size, m_size = settings.multiscattering_lut_size,
                       s_size = settings.sky_view_lut_size;
  const vecmath::UVec3 a_size = settings.aerial_view_lut_size;

  // Transmittance: the CPU pass needs no table.
  const auto t_texels = run(passes, Passes::TRANSMITTANCE);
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
  const auto m_texels = run(passes, Passes::MULTISCATTERING);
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
  const auto s_texels = run(passes, Passes::SKY_VIEW);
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
  const auto a_texels = run(passes, Passes::AERIAL_VIEW);
  ASSERT_TRUE(a_texels.has_value());
  ASSERT_EQ(a_texels->size(), std::size_t{a_size.x} * a_size.y * a_size.z);
  for (std::uint32_t y = 0; y < a_size.y; ++y) {
    for (std::uint32_t x = 0; x < a_size.x; ++x) {
      const std::vector<ref::Vec4> column = ref::aerial_view_lut_column(b, x, y);
      for (std::uint32_t z = 0; z < a_size.z; ++z) {
        const ref::Vec4& got = (*a_texels)[(std::size_t{z} * a_size.y + y) * a_size.x + x];
        const ref::Vec4& expected = column[z];
        const std::string where =
            "aerial view " + std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(z);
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
