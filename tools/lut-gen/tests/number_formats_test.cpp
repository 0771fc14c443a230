/*
 * Table-driven checks of the half and shared-exponent conversions, with expected bit patterns
 * written out by hand. The cases sit on the edges of the rounding rules: ties, carries,
 * subnormals, overflow and NaN. Decoding is checked by round trips and by one word with known
 * channel values.
 */
#include "lut_gen/number_formats.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace lut_gen::number_formats_test {

// `what` is printed when the case fails; `half` is the exact bit pattern, so the two zeros count
// as different.
struct HalfCase {
  const char* what;
  float value;
  std::uint16_t half;
};

TEST(LutGen, HalfFromFloatRoundsToNearestEven) {
  const float inf = std::numeric_limits<float>::infinity();
  // Powers of two from `ldexp` keep the inputs exact, so ties are true ties. For 1 + 2^-11 the
  // dropped bits are exactly half a step and 0x3c00 is even, so it stays; 1 + 3 * 2^-11 ties above
  // the odd 0x3c01 and goes to 0x3c02.
  const HalfCase cases[] = {
      {"one", 1.0f, 0x3c00},
      {"half", 0.5f, 0x3800},
      {"minus two", -2.0f, 0xc000},
      {"zero", 0.0f, 0x0000},
      {"negative zero", -0.0f, 0x8000},
      {"largest half", 65504.0f, 0x7bff},
      {"just below the overflow tie rounds down", 65519.0f, 0x7bff},
      {"overflow tie rounds to infinity", 65520.0f, 0x7c00},
      {"overflow", 1.0e6f, 0x7c00},
      {"negative overflow", -1.0e6f, 0xfc00},
      {"infinity", inf, 0x7c00},
      {"smallest normal", std::ldexp(1.0f, -14), 0x0400},
      {"smallest subnormal", std::ldexp(1.0f, -24), 0x0001},
      {"subnormal", std::ldexp(1.0f, -20), 0x0010},
      {"subnormal rounds up into the normals", std::ldexp(1023.75f, -24), 0x0400},
      {"half the smallest subnormal ties to zero", std::ldexp(1.0f, -25), 0x0000},
      {"just above half the smallest subnormal", std::ldexp(1.0f, -25) * 1.0001f, 0x0001},
      {"subnormal tie to even, up", std::ldexp(3.0f, -25), 0x0002},
      {"subnormal tie to even, down", std::ldexp(5.0f, -25), 0x0002},
      {"tie between 1 and the next half goes to the even 1", 1.0f + std::ldexp(1.0f, -11), 0x3c00},
      {"tie above the odd 1 + 2^-10 goes up", 1.0f + 3.0f * std::ldexp(1.0f, -11), 0x3c02},
      {"above a tie rounds up", 1.0f + std::ldexp(1.0f, -11) + std::ldexp(1.0f, -20), 0x3c01},
      {"mantissa carry steps the exponent", 2.0f - std::ldexp(1.0f, -12), 0x4000},
  };
  for (const HalfCase& c : cases) {
    EXPECT_EQ(half_from_float(c.value), c.half) << c.what;
  }
  const std::uint16_t nan = half_from_float(std::numeric_limits<float>::quiet_NaN());
  // Only the class of the result is checked, exponent all ones and mantissa not zero, since the
  // payload bits are not part of what the test asks for.
  EXPECT_EQ(nan & 0x7c00, 0x7c00);
  EXPECT_NE(nan & 0x03ff, 0);
}

TEST(LutGen, HalfRoundTripsEveryFiniteHalf) {
  // The counter is wider than 16 bits because a 16-bit one would wrap before reaching 0x10000 and
  // the loop would not end.
  for (std::uint32_t h = 0; h < 0x10000; ++h) {
    // `float_from_half` returns one NaN for every NaN pattern, so their payloads could not come
    // back.
    if ((h & 0x7c00) == 0x7c00) continue;  // infinities and NaNs
    EXPECT_EQ(half_from_float(float_from_half(static_cast<std::uint16_t>(h))), h) << std::hex << h;
  }
}

struct Rgb9e5Case {
  const char* what;
  float r, g, b;
  std::uint32_t word;
};

// Builds the expected word from its fields: 9 bits each for red, green and blue from bit 0 up,
// then 5 for the exponent. Nothing is masked, so a mantissa above 511 would spill into the next
// field.
constexpr std::uint32_t rgb9e5(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t e) {
  return r | (g << 9) | (b << 18) | (e << 27);
}

TEST(LutGen, PackRgb9e5FollowsTheSharedExponentRules) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // In the last case the shared exponent is 16, a step of 2^-8. A channel of 2^-10 is a quarter of
  // that step and rounds to 0.
  const Rgb9e5Case cases[] = {
      {"zero", 0.0f, 0.0f, 0.0f, 0},
      // 1 = 256 * 2^(16 - 24).
      {"one", 1.0f, 1.0f, 1.0f, rgb9e5(256, 256, 256, 16)},
      {"channels keep their places", 1.0f, 0.5f, 0.25f, rgb9e5(256, 128, 64, 16)},
      // 0.9995 * 512 rounds to 512 at exponent 15: the exponent goes up to 16, where it is 256.
      {"mantissa overflow raises the exponent", 0.9995f, 0.0f, 0.0f, rgb9e5(256, 0, 0, 16)},
      {"largest value", RGB9E5_MAX, RGB9E5_MAX, RGB9E5_MAX, rgb9e5(511, 511, 511, 31)},
      {"above the largest value clamps", 1.0e9f, inf, 0.0f, rgb9e5(511, 511, 0, 31)},
      {"negative clamps to zero", -1.0f, 1.0f, 0.0f, rgb9e5(0, 256, 0, 16)},
      {"NaN clamps to zero", nan, 0.5f, nan, rgb9e5(0, 256, 0, 15)},
      // 2^-24 is the smallest step at the smallest exponent.
      {"smallest value", std::ldexp(1.0f, -24), 0.0f, 0.0f, rgb9e5(1, 0, 0, 0)},
      {"smaller channels lose bits to the shared exponent", 1.0f, std::ldexp(1.0f, -10), 0.0f,
       rgb9e5(256, 0, 0, 16)},
  };
  for (const Rgb9e5Case& c : cases) {
    EXPECT_EQ(pack_rgb9e5(c.r, c.g, c.b), c.word) << c.what;
  }
  // Exponent 31 gives a step of 2^(31 - 24) = 128, so the mantissas 511, 256 and 1 decode to
  // 65408, 32768 and 128.
  EXPECT_EQ(unpack_rgb9e5(rgb9e5(511, 256, 1, 31)), (std::array<float, 3>{65408.0f, 32768.0f, 128.0f}));
  // The largest channel, 3, sets the exponent to 17 and the step to 1/128. The channels are then
  // 96, 16 and 384 steps, all whole, so the round trip is exact.
  EXPECT_EQ(unpack_rgb9e5(pack_rgb9e5(0.75f, 0.125f, 3.0f)), (std::array<float, 3>{0.75f, 0.125f, 3.0f}));
}

}  // namespace lut_gen::number_formats_test
