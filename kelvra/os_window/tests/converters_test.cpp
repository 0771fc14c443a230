#include "kelvra_os_window/converters.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace kelvra_os_window::converters_test {

using converters::saturating_float_to_int;

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NAN_VALUE = std::numeric_limits<double>::quiet_NaN();

TEST(SaturatingFloatToInt, TruncatesTowardZeroAndSaturatesToUnsigned32) {
  struct Case {
    double value;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {0.0, 0u},
      {-0.0, 0u},
      {1.9, 1u},
      {2559.999, 2559u},
      {-0.5, 0u},
      {-1.0e9, 0u},
      {4294967295.0, 4294967295u},
      {4294967295.9, 4294967295u},
      {4294967296.0, 4294967295u},
      {1.0e300, 4294967295u},
      {INF, 4294967295u},
      {-INF, 0u},
      {NAN_VALUE, 0u},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(saturating_float_to_int<std::uint32_t>(c.value), c.expected) << c.value;
  }
}

TEST(SaturatingFloatToInt, SignedBoundsAndSinglePrecision) {
  struct Case {
    double value;
    std::int32_t expected;
  };
  const Case cases[] = {
      {-7.9, -7},
      {2147483647.5, 2147483647},
      {2147483648.0, 2147483647},
      {-2147483648.0, -2147483647 - 1},
      {-2147483649.5, -2147483647 - 1},
      {INF, 2147483647},
      {-INF, -2147483647 - 1},
      {NAN_VALUE, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(saturating_float_to_int<std::int32_t>(c.value), c.expected) << c.value;
  }
  // A float's nearest value to the 32-bit maximum is 2^32 itself, which saturates.
  EXPECT_EQ(saturating_float_to_int<std::uint32_t>(4294967295.0F), 4294967295u);
  EXPECT_EQ(saturating_float_to_int<std::uint32_t>(4294967040.0F), 4294967040u);
  EXPECT_EQ(saturating_float_to_int<std::int32_t>(std::numeric_limits<float>::quiet_NaN()), 0);
  EXPECT_EQ(saturating_float_to_int<std::uint64_t>(1.0e30), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(saturating_float_to_int<std::int64_t>(-1.0e30), std::numeric_limits<std::int64_t>::lowest());
  static_assert(saturating_float_to_int<std::uint32_t>(-3.0) == 0u);
}

TEST(SaturatingFloatToInt, RoundingHalvesAwayFromZeroThroughRound) {
  EXPECT_EQ(saturating_float_to_int<std::int32_t>(std::round(2.5)), 3);
  EXPECT_EQ(saturating_float_to_int<std::int32_t>(std::round(-2.5)), -3);
  EXPECT_EQ(saturating_float_to_int<std::uint32_t>(std::round(4294967295.5)), 4294967295u);
}

}  // namespace kelvra_os_window::converters_test
