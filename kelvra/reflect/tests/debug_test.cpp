/*
 * Pins the exact text of debug renderings, from single floats and scalars to nested structures.
 * Values go through debug_string, or through a Formatter that writes into a string owned by the
 * test. Builders start from the Formatter, take their fields or entries in order and end with
 * finish. A Formatter constructed with true spreads the same structures over indented lines.
 */
#include <kelvra_reflect/debug.hpp>

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace debug_test {

using namespace kelvra_reflect;

TEST(FloatText, ShortestRoundTripWithIntegralPoint) {
  const struct {
    f64 value;
    std::string_view want;
  } doubles[] = {
      {1.0, "1.0"},
      {0.1, "0.1"},
      {-2.5, "-2.5"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1e-7, "1e-7"},
      {1e20, "1e20"},
      {123456.0, "123456.0"},
      {1.5e300, "1.5e300"},
      {std::numeric_limits<f64>::infinity(), "inf"},
      {std::numeric_limits<f64>::quiet_NaN(), "NaN"},
  };
  // Comparing text tells -0.0 from 0.0, which are equal as numbers.
  for (const auto& c : doubles) EXPECT_EQ(float_text(c.value), c.want);
  // Widened to f64, 0.1f would need 0.10000000149011612 to round-trip, so the short text shows
  // that the digits are chosen at f32 precision.
  EXPECT_EQ(float_text(0.1f), "0.1");
  EXPECT_EQ(float_text(3.0f), "3.0");
  EXPECT_EQ(float_text(16777216.0f), "16777216.0");
}

TEST(DebugValues, ScalarsTextsAndOptionals) {
  EXPECT_EQ(debug_string(true), "true");
  EXPECT_EQ(debug_string(u8{200}), "200");
  EXPECT_EQ(debug_string(i64{-9}), "-9");
  // The cast comes before the shift because shifting a plain int by 100 is undefined.
  EXPECT_EQ(debug_string(static_cast<u128>(1) << 100), "1267650600228229401496703205376");
  // This minimum has no positive counterpart in i128, so negating it in the signed type before
  // printing would overflow.
  EXPECT_EQ(debug_string(std::numeric_limits<i128>::min()), "-170141183460469231731687303715884105728");
  // Quote, backslash, newline and tab have short escapes; the control character 1 has none here
  // and falls back to its hex code in braces.
  EXPECT_EQ(debug_string(std::string("a\"b\\c\n\t\x01")), "\"a\\\"b\\\\c\\n\\t\\u{1}\"");
  EXPECT_EQ(debug_string(std::string("caf\u00e9")), "\"caf\u00e9\"");
  EXPECT_EQ(debug_string(U'\''), "'\\''");
  EXPECT_EQ(debug_string(U'x'), "'x'");
  EXPECT_EQ(debug_string(std::optional<int>()), "None");
  EXPECT_EQ(debug_string(std::optional<int>(3)), "Some(3)");
}

// A value rendered through the builders, for the compact and alternate forms.
struct Sample {
  FmtResult debug(Formatter& f) const {
    return f.debug_struct("Vec3").field("x", 1.0f).field("y", 2.0f).field("z", 3.0f).finish();
  }
};

TEST(DebugBuilders, CompactStyles) {
  EXPECT_EQ(debug_string(Sample{}), "Vec3 { x: 1.0, y: 2.0, z: 3.0 }");
  std::string out;
  Formatter f(out);
  // The formatter keeps writing to the same string, so it is cleared before each build; the result
  // is returned as a copy that the next clear cannot touch.
  const auto render = [&](auto build) {
    out.clear();
    (void)build();
    return out;
  };
  EXPECT_EQ(render([&] { return f.debug_struct("Unit").finish(); }), "Unit");
  EXPECT_EQ(render([&] { return f.debug_tuple("Vec3").field(1.0).field(2.0).field(3.0).finish(); }),
            "Vec3(1.0, 2.0, 3.0)");
  // The trailing comma marks a one-element tuple without a name, as opposed to a value in
  // parentheses.
  EXPECT_EQ(render([&] { return f.debug_tuple("").field(7).finish(); }), "(7,)");
  EXPECT_EQ(render([&] { return f.debug_tuple("").finish(); }), "");
  EXPECT_EQ(render([&] { return f.debug_tuple("Named").finish(); }), "Named");
  EXPECT_EQ(render([&] { return f.debug_list().entry(1).entry(2).finish(); }), "[1, 2]");
  EXPECT_EQ(render([&] { return f.debug_set().finish(); }), "{}");
  EXPECT_EQ(render([&] { return f.debug_map().entry("a", 1).entry("b", 2).finish(); }),
            "{\"a\": 1, \"b\": 2}");
}

TEST(DebugBuilders, AlternateStylesIndentNestedRenderings) {
  std::string out;
  Formatter f(out, true);
  (void)f.debug_struct("Outer")
      .field("inner", Sample{})
      .field("list", std::vector<int>{1, 2})
      .field_with("map", [](Formatter& g) { return g.debug_map().entry(1, "one").finish(); })
      .field_with("one", [](Formatter& g) { return g.debug_tuple("").field(5).finish(); })
      .finish();
  // Each nesting level adds four spaces, so x, two levels down, is indented by eight. The last
  // item of each block also takes a comma, and the one-element tuple gets no second one.
  EXPECT_EQ(out,
            "Outer {\n"
            "    inner: Vec3 {\n"
            "        x: 1.0,\n"
            "        y: 2.0,\n"
            "        z: 3.0,\n"
            "    },\n"
            "    list: [\n"
            "        1,\n"
            "        2,\n"
            "    ],\n"
            "    map: {\n"
            "        1: \"one\",\n"
            "    },\n"
            "    one: (\n"
            "        5,\n"
            "    ),\n"
            "}");
}

}  // namespace debug_test
