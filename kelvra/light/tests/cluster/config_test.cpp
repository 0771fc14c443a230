/*
 * Tests how a ClusterConfig turns a screen size into cluster counts on x, y and z, and what its
 * derived settings and debug text are. The size tests pair each call with a log capture, because
 * the count alone does not show whether a warning was raised. Inputs that stop the call are
 * checked through the panic text instead. FixedZ gets most of the cases, since its x and y counts
 * depend on the screen's shape.
 */
#include "kelvra_light/cluster/config.hpp"

#include <kelvra_reflect/debug.hpp>

#include <platform/log/log.hpp>
#include <platform/testing/panic_text.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kelvra_light::cluster {
namespace {

using vecmath::UVec2;
using vecmath::UVec3;

constexpr std::string_view MORE_SLICES = "ClusterConfig has more z-slices than total clusters!";

// Keeps the records logged under the cluster target, so messages from other code running during
// the capture cannot change the counts the tests rely on.
std::vector<platform::log::Record> cluster_warnings(const platform::log::CaptureLogs& logs) {
  std::vector<platform::log::Record> kept;
  for (platform::log::Record& record : logs.records()) {
    if (record.target == CLUSTER_LOG_TARGET) kept.push_back(std::move(record));
  }
  return kept;
}

// Leaves z_config and dynamic_resizing at their defaults, as the size tests vary just the total
// and the slice count.
ClusterConfig fixed_z(std::uint32_t total, std::uint32_t z_slices) {
  return ClusterConfig::FixedZ{.total = total, .z_slices = z_slices};
}

TEST(KelvraLight, ClusterConfigDefaultIsFixedZ) {
  const ClusterConfig config;
  // get_if gives null when another alternative is held, so the assertion has to stop the test
  // before the fields are read.
  const auto* fixed = std::get_if<ClusterConfig::FixedZ>(&config);
  ASSERT_NE(fixed, nullptr);
  EXPECT_EQ(fixed->total, 4096U);
  EXPECT_EQ(fixed->z_slices, 24U);
  EXPECT_EQ(fixed->z_config.first_slice_depth, 5.0F);
  EXPECT_EQ(fixed->z_config.far_z_mode, ClusterFarZMode(ClusterFarZMode::MaxClusterableObjectRange{}));
  EXPECT_TRUE(fixed->dynamic_resizing);
}

struct DimensionsCase {
  ClusterConfig config;
  UVec2 screen;
  UVec3 expected;
};

TEST(KelvraLight, ClusterDimensionsForScreenSize) {
  const ClusterConfig xyz = ClusterConfig::XYZ{.dimensions = {3, 5, 7}};
  // The default has 4096 / 24 = 170.67 clusters per slice. At 16:9 that fits y = sqrt(170.67 /
  // 1.778) = 9.8 and x = 9.8 * 1.778 = 17.4, truncated to 17 x 9, whatever the resolution. At 4096
  // x 1, y would truncate to 0, so it is raised to 1 and x is held to the per-slice 170.
  const std::vector<DimensionsCase> cases = {
      {ClusterConfig{}, {1280, 720}, {17, 9, 24}},
      {ClusterConfig{}, {1920, 1080}, {17, 9, 24}},
      {ClusterConfig{}, {2560, 1440}, {17, 9, 24}},
      {ClusterConfig{}, {1000, 1000}, {13, 13, 24}},
      {ClusterConfig{}, {720, 1280}, {9, 17, 24}},
      {ClusterConfig{}, {4096, 1}, {170, 1, 24}},
      {ClusterConfig{}, {1, 4096}, {1, 170, 24}},
      {fixed_z(1000, 1), {800, 600}, {36, 27, 1}},
      // 0 / 0 slices: NaN per slice truncates to 0, so y falls back to 1.
      {fixed_z(0, 0), {1280, 720}, {0, 1, 0}},
      // 4096 / 0 slices: infinite per slice saturates.
      {fixed_z(4096, 0), {1280, 720}, {4294967295U, 4294967295U, 0}},
      {xyz, {0, 0}, {3, 5, 7}},
      {ClusterConfig::None{}, {0, 0}, {0, 0, 0}},
      {ClusterConfig::None{}, {1280, 720}, {0, 0, 0}},
      {ClusterConfig::Single{}, {0, 0}, {1, 1, 1}},
      {ClusterConfig::Single{}, {640, 480}, {1, 1, 1}},
  };
  for (const DimensionsCase& c : cases) {
    // A fresh capture per case ties a stray warning to the config that raised it. The 0 / 0 case
    // stays silent too: its slice count equals the total and does not exceed it.
    const platform::log::CaptureLogs logs;
    EXPECT_EQ(c.config.dimensions_for_screen_size(c.screen), c.expected)
        << kelvra_reflect::debug_string(c.config) << " at " << c.screen.x << " x " << c.screen.y;
    EXPECT_TRUE(cluster_warnings(logs).empty()) << kelvra_reflect::debug_string(c.config);
  }
}

TEST(KelvraLight, ClusterMoreSlicesThanClustersWarnsOnEveryCall) {
  // 24 slices exceed 10 clusters, so z drops to 10, which leaves one cluster per slice and gives 1
  // x 1 x 10. Calling twice on one capture shows that the warning is repeated and not limited to
  // the first call.
  const ClusterConfig config = fixed_z(10, 24);
  const platform::log::CaptureLogs logs;
  EXPECT_EQ(config.dimensions_for_screen_size({1280, 720}), UVec3(1, 1, 10));
  EXPECT_EQ(config.dimensions_for_screen_size({1280, 720}), UVec3(1, 1, 10));
  const std::vector<platform::log::Record> warnings = cluster_warnings(logs);
  ASSERT_EQ(warnings.size(), 2U);
  for (const platform::log::Record& record : warnings) {
    EXPECT_EQ(record.level, platform::log::Level::Warn);
    EXPECT_EQ(record.message, MORE_SLICES);
  }
}

TEST(KelvraLight, ClusterFixedZZeroScreenSideStops) {
  const std::string expected =
      "Failed to calculate aspect ratio for Cluster: screen dimensions must be positive, non-zero values: "
      "Zero";
  // A zero width, a zero height and both together give the same text. This applies to the default
  // FixedZ; the table above shows None, Single and XYZ accepting a 0 x 0 screen.
  for (const UVec2 screen : {UVec2(0, 720), UVec2(1280, 0), UVec2(0, 0)}) {
    EXPECT_EQ(
        platform::testing::panic_text([&] { (void)ClusterConfig{}.dimensions_for_screen_size(screen); }),
        expected);
  }
}

TEST(KelvraLight, ClusterDerivedSettings) {
  const ClusterConfig single = ClusterConfig::Single{};
  EXPECT_EQ(single.first_slice_depth(), 0.0F);
  EXPECT_EQ(single.far_z_mode(), ClusterFarZMode(ClusterFarZMode::MaxClusterableObjectRange{}));
  EXPECT_FALSE(single.dynamic_resizing());

  // Both values differ from the defaults of 5.0 and MaxClusterableObjectRange, so an accessor that
  // ignored the stored z_config would fail.
  const ClusterZConfig z{.first_slice_depth = 2.5F, .far_z_mode = ClusterFarZMode::Constant{40.0F}};
  const ClusterConfig xyz =
      ClusterConfig::XYZ{.dimensions = {1, 2, 3}, .z_config = z, .dynamic_resizing = true};
  EXPECT_EQ(xyz.first_slice_depth(), 2.5F);
  EXPECT_EQ(xyz.far_z_mode(), ClusterFarZMode(ClusterFarZMode::Constant{40.0F}));
  EXPECT_TRUE(xyz.dynamic_resizing());

  // Resizing is switched off here because FixedZ defaults to on; the total and slice count are
  // left at their defaults.
  const ClusterConfig fixed = ClusterConfig::FixedZ{.z_config = z, .dynamic_resizing = false};
  EXPECT_EQ(fixed.first_slice_depth(), 2.5F);
  EXPECT_EQ(fixed.far_z_mode(), ClusterFarZMode(ClusterFarZMode::Constant{40.0F}));
  EXPECT_FALSE(fixed.dynamic_resizing());
}

TEST(KelvraLight, ClusterConfigDebugText) {
  EXPECT_EQ(
      kelvra_reflect::debug_string(ClusterConfig{}),
      "FixedZ { total: 4096, z_slices: 24, z_config: ClusterZConfig { first_slice_depth: 5.0, far_z_mode: "
      "MaxClusterableObjectRange }, dynamic_resizing: true }");
  // Floats keep a decimal point, and an alternative holding a bare value prints it in parentheses,
  // while one without data prints as its name alone.
  EXPECT_EQ(kelvra_reflect::debug_string(ClusterZConfig{.far_z_mode = ClusterFarZMode::Constant{30.0F}}),
            "ClusterZConfig { first_slice_depth: 5.0, far_z_mode: Constant(30.0) }");
  EXPECT_EQ(kelvra_reflect::debug_string(ClusterConfig(ClusterConfig::Single{})), "Single");
}

}  // namespace
}  // namespace kelvra_light::cluster
