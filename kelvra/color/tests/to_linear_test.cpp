/*
 * Checks the conversion of colours to linear RGB in three ways: against fixed tables of worked
 * values, for exact bits where a value must pass through untouched, and against double-precision
 * formulas on random inputs. The tests reach the conversion through Color::to_linear and through
 * the free to_linear, which takes a Color or a single record. The reference namespace chains its
 * formulas as hsl to hsv to hwb to srgb, lch to lab to xyz, and oklch to oklab. The tests share no
 * mutable state, so they can run in any order.
 */
#include "kelvra_color/color.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <string>

namespace kelvra_color::to_linear_test {

constexpr float NAN_QUIET = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

std::string text_of(const LinearRgba& c) { return debug_text(c); }

// Channels to within a few units in the last place of the worked values (given to seven digits).
float near_tolerance(float expected) { return 3e-7F * std::max(1.0F, std::fabs(expected)); }

// Alpha is not compared, so a test that cares about it must check it separately. The tolerance
// follows the expected value: 4.953847 allows about 1.5e-6, while 0 still allows 3e-7.
void expect_near_rgb(const LinearRgba& actual, float red, float green, float blue, const std::string& label) {
  EXPECT_NEAR(actual.red, red, near_tolerance(red)) << label << ": " << text_of(actual);
  EXPECT_NEAR(actual.green, green, near_tolerance(green)) << label << ": " << text_of(actual);
  EXPECT_NEAR(actual.blue, blue, near_tolerance(blue)) << label << ": " << text_of(actual);
}

// Compares bit patterns because == would call a NaN unequal to itself and would take -0.0 for 0.0.
bool same_bits(const LinearRgba& a, const LinearRgba& b) {
  return std::bit_cast<std::uint32_t>(a.red) == std::bit_cast<std::uint32_t>(b.red) &&
         std::bit_cast<std::uint32_t>(a.green) == std::bit_cast<std::uint32_t>(b.green) &&
         std::bit_cast<std::uint32_t>(a.blue) == std::bit_cast<std::uint32_t>(b.blue) &&
         std::bit_cast<std::uint32_t>(a.alpha) == std::bit_cast<std::uint32_t>(b.alpha);
}

TEST(ColorToLinear, WorkedValues) {
  struct Case {
    std::string label;
    Color color;
    float red, green, blue;
  };
  // Two rows traced: Lab lightness 0.5 is L = 50, so fy = 66 / 116 = 0.568966 and its cube is
  // 0.184187. Hue 810 wraps to 90, halfway through the second sector, so red is 0.5 before
  // decoding and 0.2140411 after it.
  const Case cases[] = {
      {"srgb half", Srgba{0.5F, 0.5F, 0.5F, 1}, 0.2140411F, 0.2140411F, 0.2140411F},
      {"srgb threshold is linear, negative stays, above one", Srgba{0.04045F, -0.5F, 2.0F, 1}, 0.003130805F,
       -0.5F, 4.953847F},
      {"srgb zeros", Srgba{0.0F, -0.0F, 1.0F, 1}, 0.0F, 0.0F, 1.0F},
      {"hsl green", Hsla{120, 1, 0.5F, 1}, 0, 1, 0},
      {"hsl white at any hue", Hsla{217, 0, 1, 1}, 1, 1, 1},
      {"hsl black", Hsla{40, 0.7F, 0, 1}, 0, 0, 0},
      {"hsv red", Hsva{0, 1, 1, 1}, 1, 0, 0},
      {"hsv value 0", Hsva{200, 0.3F, 0, 1}, 0, 0, 0},
      {"hwb 360 is 0", Hwba{360, 0, 0, 1}, 1, 0, 0},
      {"hwb 810 is 90", Hwba{810, 0, 0, 1}, 0.2140411F, 1, 0},
      {"lab white", Laba{1, 0, 0, 1}, 1, 1, 1},
      {"lab half", Laba{0.5F, 0, 0, 1}, 0.1841865F, 0.1841865F, 0.1841865F},
      {"lab black", Laba{0, 0, 0, 1}, 0, 0, 0},
      {"lch white at any hue", Lcha{1, 0, 123, 1}, 1, 1, 1},
      {"oklab white", Oklaba{1, 0, 0, 1}, 1, 1, 0.9999999F},
      {"oklab black", Oklaba{0, 0, 0, 1}, 0, 0, 0},
      {"oklch white at any hue", Oklcha{1, 0, 300, 1}, 1, 1, 0.9999999F},
      {"xyz d65 white", Xyza{0.95047F, 1, 1.08883F, 1}, 1, 1, 1},
  };
  for (const Case& c : cases) expect_near_rgb(c.color.to_linear(), c.red, c.green, c.blue, c.label);
  // The worked values that hold to the last bit.
  EXPECT_EQ(to_linear(Srgba{-0.5F, 0, 0, 1}).red, -0.5F);
  // Exact because no rounding enters: value is 0.5 + 1 * 0.5 = 1, saturation is 2 * (1 - 0.5 / 1)
  // = 1, and 120 / 60 is exactly 2, so the fraction is 0.
  EXPECT_EQ(to_linear(Hsla{120, 1, 0.5F, 1}), (LinearRgba{0, 1, 0, 1}));
  EXPECT_EQ(to_linear(Hsva{0, 1, 1, 1}), (LinearRgba{1, 0, 0, 1}));
}

TEST(ColorToLinear, LinearComesBackBitForBit) {
  // Values that arithmetic could change unnoticed: NaNs with their own payloads, a negative zero,
  // infinities and 1e-45F, which rounds to the smallest subnormal float.
  const LinearRgba records[] = {
      {NAN_QUIET, -0.0F, INF, -INF},
      {std::bit_cast<float>(0x7fc01234U), std::bit_cast<float>(0xffa00001U), 1e-45F, 3.5F},
      {},
  };
  for (const LinearRgba& record : records) {
    EXPECT_TRUE(same_bits(Color(record).to_linear(), record)) << text_of(record);
    EXPECT_TRUE(same_bits(to_linear(Color(record)), record)) << text_of(record);
  }
}

TEST(ColorToLinear, AlphaCopiedOnEveryPath) {
  // Includes values outside 0 to 1 and a NaN with a payload, so clamping alpha or replacing its
  // NaN would show.
  const float alphas[] = {0.25F, -3.0F, INF, NAN_QUIET, std::bit_cast<float>(0x7fc0beefU)};
  for (float alpha : alphas) {
    const Color colors[] = {Srgba{0.3F, 0.6F, 0.9F, alpha},  LinearRgba{0.1F, 0.2F, 0.3F, alpha},
                            Hsla{30, 0.5F, 0.5F, alpha},     Hsva{200, 0.4F, 0.7F, alpha},
                            Hwba{100, 0.2F, 0.3F, alpha},    Laba{0.6F, 0.2F, -0.3F, alpha},
                            Lcha{0.6F, 0.3F, 45, alpha},     Oklaba{0.7F, 0.1F, -0.1F, alpha},
                            Oklcha{0.7F, 0.15F, 250, alpha}, Xyza{0.3F, 0.4F, 0.5F, alpha}};
    for (const Color& color : colors) {
      // Compared as bits, since a NaN alpha would fail EXPECT_EQ on the floats even when copied
      // correctly.
      EXPECT_EQ(std::bit_cast<std::uint32_t>(color.to_linear().alpha), std::bit_cast<std::uint32_t>(alpha))
          << debug_text(color);
    }
  }
}

TEST(ColorToLinear, HueIsTakenOntoTheCircle) {
  // A negative hue is an angle like any other: -10 is 350, -30 is 330.
  struct Case {
    float hue;
    float same_as;
  };
  // -370 leaves -10 after fmod and becomes 350. The edge is -1e-6F: floats near 360 are about 3e-5
  // apart, so adding 360 rounds to exactly 360, which has to count as 0.
  const Case cases[] = {{-10, 350}, {-30, 330}, {-370, 350}, {-360, 0}, {720, 0}, {810, 90}, {-1e-6F, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(to_linear(Hwba{c.hue, 0.1F, 0.2F, 1}), to_linear(Hwba{c.same_as, 0.1F, 0.2F, 1})) << c.hue;
    EXPECT_EQ(to_linear(Hsva{c.hue, 0.8F, 0.9F, 1}), to_linear(Hsva{c.same_as, 0.8F, 0.9F, 1})) << c.hue;
    EXPECT_EQ(to_linear(Hsla{c.hue, 0.8F, 0.4F, 1}), to_linear(Hsla{c.same_as, 0.8F, 0.4F, 1})) << c.hue;
  }
  // -10 / 60 lies 0.8333 above its floor, just as 50 / 60 does. Code that merely forced the
  // negative sector up to 0 would therefore turn -10 into 50.
  EXPECT_NE(to_linear(Hwba{-10, 0, 0, 1}), to_linear(Hwba{50, 0, 0, 1}));
  // The largest float below 360 still lies in the last sector: nearly red, a trace of blue.
  const LinearRgba last = to_linear(Hwba{std::nextafter(360.0F, 0.0F), 0, 0, 1});
  EXPECT_EQ(last.red, 1.0F);
  EXPECT_EQ(last.green, 0.0F);
  EXPECT_LT(last.blue, 1e-6F);
  // A hue that is not finite gives NaN.
  for (float hue : {INF, -INF, NAN_QUIET}) {
    const LinearRgba color = to_linear(Hwba{hue, 0, 0, 1});
    // One NaN channel is enough: in the HWB formula the hue decides only the channel between the
    // largest and the smallest, and the other two can stay finite.
    EXPECT_TRUE(std::isnan(color.red) || std::isnan(color.green) || std::isnan(color.blue)) << text_of(color);
  }
}

TEST(ColorToLinear, LabLightnessEightTakesTheLinearSegment) {
  const float kappa = 24389.0F / 27.0F;
  // The test needs lightness to land on the threshold itself, so it first makes sure that 0.08F
  // times 100 rounds to exactly 8.
  ASSERT_EQ(0.08F * 100.0F, 8.0F);
  const float fy = 24.0F / 116.0F;
  const float cube = std::pow(fy, 3.0F);
  // At L = 8 the two segments meet mathematically, as (24 / 116) cubed and 8 / kappa are both 216
  // / 24389. In float they differ slightly, so only y changes between the two records and the
  // final comparison must be exact.
  const LinearRgba linear_segment = to_linear(Xyza{cube * 0.95047F, 8.0F / kappa, cube * 1.08883F, 1});
  const LinearRgba cube_segment = to_linear(Xyza{cube * 0.95047F, cube, cube * 1.08883F, 1});
  // Without a difference here the last check could not tell which segment was taken.
  ASSERT_NE(linear_segment, cube_segment);
  EXPECT_EQ(to_linear(Laba{0.08F, 0, 0, 1}), linear_segment);
}

TEST(ColorToLinear, NonFiniteAndOutOfRangeFlowThrough) {
  const LinearRgba srgb = to_linear(Srgba{NAN_QUIET, INF, -INF, 1});
  EXPECT_TRUE(std::isnan(srgb.red));
  EXPECT_EQ(srgb.green, INF);
  EXPECT_EQ(srgb.blue, -INF);
  EXPECT_TRUE(std::isnan(to_linear(Laba{NAN_QUIET, 0, 0, 1}).green));
  EXPECT_TRUE(std::isnan(to_linear(Oklcha{0.5F, 0.1F, NAN_QUIET, 1}).red));
  // Whiteness and blackness above 1 together are not normalised.
  EXPECT_EQ(to_linear(Hwba{0, 0.8F, 0.8F, 1}).green, to_linear(Srgba{0.8F, 0.8F, 0.8F, 1}).green);
}

TEST(ColorToLinear, ColorAndRecordEntryPointsAgree) {
  // The fixed seed makes a failure repeatable with the same standard library. The ranges go past 0
  // to 1 and past one turn on purpose, as only agreement between the entry points matters here.
  std::mt19937 random(33);
  std::uniform_real_distribution<float> unit(-0.2F, 1.2F);
  std::uniform_real_distribution<float> hue(-720.0F, 720.0F);
  for (int i = 0; i < 200; ++i) {
    const Hsla hsla{hue(random), unit(random), unit(random), unit(random)};
    const Lcha lcha{unit(random), unit(random), hue(random), unit(random)};
    EXPECT_TRUE(same_bits(Color(hsla).to_linear(), to_linear(hsla)));
    EXPECT_TRUE(same_bits(to_linear(Color(hsla)), to_linear(hsla)));
    EXPECT_TRUE(same_bits(to_linear(Color(lcha)), to_linear(lcha)));
  }
}

// The same formulas evaluated in double precision, to check every path on random inputs.
namespace reference {

struct Rgb {
  double r, g, b;
};

// Zero and negatives return unchanged, and 0.04045 itself belongs to the linear part, giving
// 0.04045 / 12.92 = 0.0031308.
double srgb_decode(double c) {
  if (c <= 0) return c;
  if (c <= 0.04045) return c / 12.92;
  return std::pow((c + 0.055) / 1.055, 2.4);
}

Rgb srgb(double r, double g, double b) { return {srgb_decode(r), srgb_decode(g), srgb_decode(b)}; }

// Expects a finite hue in degrees. The largest channel is v, the smallest is w, and n moves
// between them, rising in even sectors and falling in odd ones.
Rgb hwb(double h, double w, double k) {
  double wrapped = std::fmod(h, 360.0);
  if (wrapped < 0) wrapped += 360.0;
  const double v = 1 - k;
  const double t = wrapped / 60.0;
  // A tiny negative hue plus 360 can round to 360, making t equal 6; the limit keeps the index
  // inside the six rows.
  const int sector = std::min(static_cast<int>(std::floor(t)), 5);
  double f = t - std::floor(t);
  if (sector % 2 == 1) f = 1 - f;
  const double n = w + (v - w) * f;
  const Rgb by_sector[] = {{v, n, w}, {n, v, w}, {w, v, n}, {w, n, v}, {n, w, v}, {v, w, n}};
  const Rgb& c = by_sector[sector];
  return srgb(c.r, c.g, c.b);
}

Rgb hsv(double h, double s, double v) { return hwb(h, (1 - s) * v, 1 - v); }

// Goes through HSV: s = 0.8 and l = 0.4 give v = 0.4 + 0.8 * 0.4 = 0.72 and a saturation of 2 * (1
// - 0.4 / 0.72) = 0.889. Black has v = 0, where l / v would be 0 / 0, so its saturation is set to
// 0.
Rgb hsl(double h, double s, double l) {
  const double v = l + s * std::min(l, 1 - l);
  return hsv(h, v == 0 ? 0 : 2 * (1 - l / v), v);
}

// The result is already linear, so no srgb_decode follows.
Rgb xyz(double x, double y, double z) {
  return {x * 3.2404542 - y * 1.5371385 - z * 0.4985314, -x * 0.9692660 + y * 1.8760108 + z * 0.0415560,
          x * 0.0556434 - y * 0.2040259 + z * 1.0572252};
}

Rgb lab(double lightness, double a, double b) {
  const double eps = 216.0 / 24389.0;
  const double kappa = 24389.0 / 27.0;
  // Lightness, a and b arrive at a hundredth of their usual scale, so each is multiplied by 100
  // before use.
  const double l = lightness * 100;
  const double fy = (l + 16) / 116;
  const double fx = fy + a * 100 / 500;
  const double fz = fy - b * 100 / 200;
  const auto inverse = [&](double f) { return f * f * f > eps ? f * f * f : (f * 116 - 16) / kappa; };
  // y picks its segment by lightness, with eps * kappa = 8, while x and z pick theirs by the cube
  // of f.
  const double yr = l > eps * kappa ? fy * fy * fy : l / kappa;
  return xyz(inverse(fx) * 0.95047, yr, inverse(fz) * 1.08883);
}

Rgb lch(double lightness, double chroma, double hue) {
  const double angle = hue * std::numbers::pi / 180;
  return lab(lightness, chroma * std::cos(angle), chroma * std::sin(angle));
}

// Each row of the last matrix sums to 1, so white, whose three cubes are all 1, comes out as 1, 1,
// 1.
Rgb oklab(double l, double a, double b) {
  const double lp = l + a * 0.3963377774 + b * 0.2158037573;
  const double mp = l - a * 0.1055613458 - b * 0.0638541728;
  const double sp = l - a * 0.0894841775 - b * 1.2914855480;
  const double cl = lp * lp * lp, cm = mp * mp * mp, cs = sp * sp * sp;
  return {cl * 4.0767416621 - cm * 3.3077115913 + cs * 0.2309699292,
          -cl * 1.2684380046 + cm * 2.6097574011 - cs * 0.3413193965,
          -cl * 0.0041960863 - cm * 0.7034186147 + cs * 1.7076147010};
}

Rgb oklch(double l, double chroma, double hue) {
  const double angle = hue * std::numbers::pi / 180;
  return oklab(l, chroma * std::cos(angle), chroma * std::sin(angle));
}

}  // namespace reference

TEST(ColorToLinear, EveryPathAgreesWithDoublePrecisionOnNominalRanges) {
  std::mt19937 random(12);
  std::uniform_real_distribution<float> unit(0.0F, 1.0F);
  std::uniform_real_distribution<float> signed_unit(-1.0F, 1.0F);
  std::uniform_real_distribution<float> hue(0.0F, 360.0F);
  // The tolerance is relative above 1 and absolute below it, leaving room for float rounding in
  // matrix terms that nearly cancel.
  const auto check = [](const Color& color, const reference::Rgb& expected) {
    const LinearRgba actual = color.to_linear();
    const auto tolerance = [](double value) { return 1e-5 * std::max(1.0, std::fabs(value)); };
    EXPECT_NEAR(actual.red, expected.r, tolerance(expected.r)) << debug_text(color);
    EXPECT_NEAR(actual.green, expected.g, tolerance(expected.g)) << debug_text(color);
    EXPECT_NEAR(actual.blue, expected.b, tolerance(expected.b)) << debug_text(color);
  };
  for (int i = 0; i < 2000; ++i) {
    const float x = unit(random), y = unit(random), z = unit(random), h = hue(random);
    const float a = signed_unit(random) * 0.4F, b = signed_unit(random) * 0.4F;
    check(Srgba{x, y, z, 1}, reference::srgb(x, y, z));
    // Halving keeps whiteness plus blackness at 1 or less. The products are formed in float for
    // both sides, so the reference starts from the very same inputs.
    check(Hwba{h, x * 0.5F, y * 0.5F, 1}, reference::hwb(h, x * 0.5F, y * 0.5F));
    check(Hsva{h, x, y, 1}, reference::hsv(h, x, y));
    check(Hsla{h, x, y, 1}, reference::hsl(h, x, y));
    check(Laba{x, a * 2.0F, b * 2.0F, 1}, reference::lab(x, a * 2.0F, b * 2.0F));
    check(Lcha{x, y, h, 1}, reference::lch(x, y, h));
    check(Oklaba{x, a, b, 1}, reference::oklab(x, a, b));
    check(Oklcha{x, y * 0.4F, h, 1}, reference::oklch(x, y * 0.4F, h));
    check(Xyza{x, y, z, 1}, reference::xyz(x, y, z));
  }
}

}  // namespace kelvra_color::to_linear_test
