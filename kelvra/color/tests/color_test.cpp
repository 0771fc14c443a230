/*
 * Pins down how the ten color records and the Color value that holds one of them behave without
 * any conversion between spaces. Records are compared and printed directly, then wrapped in a
 * Color, where the variant's index and name join the record's own fields. The tests share nothing
 * but a NaN constant, so they can run in any order. The variant order checked here also shows up
 * as the index in the serialized form.
 */
#include "kelvra_color/color.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <string>

namespace kelvra_color::color_test {

// NaN is unequal to itself, so tests that store it must use std::isnan or expect inequality.
constexpr float NAN_QUIET = std::numeric_limits<float>::quiet_NaN();

TEST(ColorDefaults, EveryRecordAndTheColor) {
  EXPECT_EQ(Srgba{}, (Srgba{1, 1, 1, 1}));
  EXPECT_EQ(LinearRgba{}, (LinearRgba{1, 1, 1, 1}));
  EXPECT_EQ(Hsla{}, (Hsla{0, 0, 1, 1}));
  EXPECT_EQ(Hsva{}, (Hsva{0, 0, 1, 1}));
  EXPECT_EQ(Hwba{}, (Hwba{0, 0, 1, 1}));  // black
  EXPECT_EQ(Laba{}, (Laba{1, 0, 0, 1}));
  EXPECT_EQ(Lcha{}, (Lcha{1, 0, 0, 1}));
  EXPECT_EQ(Oklaba{}, (Oklaba{1, 0, 0, 1}));
  EXPECT_EQ(Oklcha{}, (Oklcha{1, 0, 0, 1}));
  EXPECT_EQ(Xyza{}, (Xyza{0, 0, 0, 1}));  // black

  // A default Color holds LinearRgba, which is index 1, not the first variant; code that assumes
  // index 0 for a default would get Srgba.
  const Color color;
  EXPECT_EQ(color.variant_index(), 1U);
  EXPECT_EQ(color.variant_name(), "LinearRgba");
  ASSERT_NE(color.get_if<LinearRgba>(), nullptr);
  EXPECT_EQ(*color.get_if<LinearRgba>(), LinearRgba{});
  EXPECT_EQ(color.get_if<Srgba>(), nullptr);
  EXPECT_NE(color, Color(Srgba{}));
  EXPECT_EQ(color, Color(LinearRgba{1, 1, 1, 1}));
}

TEST(ColorEquality, FloatsFieldByFieldAndNeverAcrossVariants) {
  EXPECT_NE((Srgba{NAN_QUIET, 0, 0, 1}), (Srgba{NAN_QUIET, 0, 0, 1}));
  const Xyza with_nan{0, 0, 0, NAN_QUIET};
  // The same object is compared with itself, so equality may not take a shortcut through addresses
  // or raw bytes.
  EXPECT_NE(with_nan, with_nan);
  EXPECT_NE(Color(with_nan), Color(with_nan));
  // The zeros differ in sign but compare equal as floats, which a bytewise comparison would get
  // wrong.
  EXPECT_EQ((Laba{0.5F, 0.0F, -0.0F, 1}), (Laba{0.5F, -0.0F, 0.0F, 1}));
  EXPECT_NE((Laba{0.5F, 0.1F, 0.2F, 1}), (Laba{0.5F, 0.2F, 0.1F, 1}));
  // The same four numbers in two spaces are two colors.
  EXPECT_NE(Color(Laba{1, 0, 0, 1}), Color(Oklaba{1, 0, 0, 1}));
  EXPECT_EQ(Color(Hsla{120, 1, 0.5F, 1}), Color(Hsla{120, 1, 0.5F, 1}));
}

TEST(ColorValues, KeptAsGiven) {
  // Out-of-range numbers and NaN must survive construction: nothing is clamped to 0..1.
  const Srgba srgba{2.0F, -0.5F, NAN_QUIET, 7.0F};
  const Color color(srgba);
  const Srgba& held = *color.get_if<Srgba>();
  EXPECT_EQ(held.red, 2.0F);
  EXPECT_EQ(held.green, -0.5F);
  EXPECT_TRUE(std::isnan(held.blue));
  EXPECT_EQ(held.alpha, 7.0F);
  // A hue of two full turns stays 720 and is not wrapped to 0.
  EXPECT_EQ(Color(Hsla{720, 0, 1, 1}).get_if<Hsla>()->hue, 720.0F);
}

TEST(ColorVariants, IndexAndNameInOrder) {
  const Color colors[] = {Srgba{}, LinearRgba{}, Hsla{},   Hsva{},   Hwba{},
                          Laba{},  Lcha{},       Oklaba{}, Oklcha{}, Xyza{}};
  const char* names[] = {"Srgba", "LinearRgba", "Hsla",   "Hsva",   "Hwba",
                         "Laba",  "Lcha",       "Oklaba", "Oklcha", "Xyza"};
  static_assert(Color::VARIANT_COUNT == 10);
  for (std::size_t i = 0; i < 10; ++i) {
    EXPECT_EQ(colors[i].variant_index(), i);
    EXPECT_EQ(colors[i].variant_name(), names[i]);
    // With start position 0, rfind can match only at the beginning, so a result of 0 means the
    // text has the prefix, for example "Hsla(Hsla { ".
    EXPECT_EQ(debug_text(colors[i]).rfind(std::string(names[i]) + "(" + names[i] + " { ", 0), 0U)
        << debug_text(colors[i]);
  }
}

TEST(ColorDebugText, RecordsAndColors) {
  struct Case {
    std::string text;
    std::string expected;
  };
  // Whole floats keep a ".0" and negative zero keeps its sign; a Color wraps the record's text in
  // the variant name.
  const Case cases[] = {
      {debug_text(Color{}), "LinearRgba(LinearRgba { red: 1.0, green: 1.0, blue: 1.0, alpha: 1.0 })"},
      {debug_text(Color(Hsla{120, 1, 0.5F, 1})),
       "Hsla(Hsla { hue: 120.0, saturation: 1.0, lightness: 0.5, alpha: 1.0 })"},
      {debug_text(Srgba{0.1F, -0.25F, 0, -0.0F}), "Srgba { red: 0.1, green: -0.25, blue: 0.0, alpha: -0.0 }"},
      {debug_text(Hsva{}), "Hsva { hue: 0.0, saturation: 0.0, value: 1.0, alpha: 1.0 }"},
      {debug_text(Hwba{}), "Hwba { hue: 0.0, whiteness: 0.0, blackness: 1.0, alpha: 1.0 }"},
      {debug_text(Laba{}), "Laba { lightness: 1.0, a: 0.0, b: 0.0, alpha: 1.0 }"},
      {debug_text(Lcha{}), "Lcha { lightness: 1.0, chroma: 0.0, hue: 0.0, alpha: 1.0 }"},
      {debug_text(Oklaba{}), "Oklaba { lightness: 1.0, a: 0.0, b: 0.0, alpha: 1.0 }"},
      {debug_text(Oklcha{}), "Oklcha { lightness: 1.0, chroma: 0.0, hue: 0.0, alpha: 1.0 }"},
      {debug_text(Color(Xyza{0.5F, 0, 0, 1})), "Xyza(Xyza { x: 0.5, y: 0.0, z: 0.0, alpha: 1.0 })"},
      // Shortest round-trip digits, exponent form at the extremes, the non-finite names.
      {debug_text(LinearRgba{0.2140411F, 1e-7F, 1.5e20F, 123456.0F}),
       "LinearRgba { red: 0.2140411, green: 1e-7, blue: 1.5e20, alpha: 123456.0 }"},
      {debug_text(Xyza{NAN_QUIET, std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity(), 1}),
       "Xyza { x: NaN, y: inf, z: -inf, alpha: 1.0 }"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, c.expected);
}

TEST(ColorDebugText, PrettyLayout) {
  EXPECT_EQ(pretty_debug_text(Xyza{0.5F, 0, 0, 1}),
            "Xyza {\n    x: 0.5,\n    y: 0.0,\n    z: 0.0,\n    alpha: 1.0,\n}");
  // The wrapped record is indented one level deeper, by four spaces, and each nested item ends
  // with a comma.
  EXPECT_EQ(pretty_debug_text(Color{}),
            "LinearRgba(\n    LinearRgba {\n        red: 1.0,\n        green: 1.0,\n        blue: 1.0,\n"
            "        alpha: 1.0,\n    },\n)");
}

}  // namespace kelvra_color::color_test
