/*
 * Checks the text form of the shader loader's settings inside an asset meta record, in both
 * directions. Settings are written out and compared character by character, and text is read back
 * through the typed record or the type-erased loader and compared by value. One helper wraps a
 * settings fragment in a fixed Load record, another views text as bytes for the erased reader. The
 * failure tests rely on exact messages and on line and column positions, so the layout of that
 * wrapper is part of what they expect.
 */
#include "kelvra_shader/shader_loader.hpp"

#include <kelvra_asset/meta.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra_shader::shader::shader_loader_settings_test {

using ShaderMeta = kelvra_asset::AssetMeta<ShaderSettings>;
using Erased = kelvra_asset::ErasedAssetLoaderOf<ShaderLoader>;

// The exact output for default settings: four blanks of indent per level, a comma after the last
// field and no newline at the end. It is compared whole, and also extended or cut to make failing
// input, so a change in the writer's layout has to be repeated here.
constexpr std::string_view DEFAULT_META =
    "(\n"
    "    meta_format_version: \"1.0\",\n"
    "    asset: Load(\n"
    "        loader: \"kelvra_shader::shader::ShaderLoader\",\n"
    "        settings: (\n"
    "            shader_defs: [],\n"
    "        ),\n"
    "    ),\n"
    ")";

// A meta text whose Load action carries `settings` as written.
std::string with_settings(std::string_view settings) {
  return "(\n    meta_format_version: \"1.0\",\n    asset: Load(\n        loader: "
         "\"kelvra_shader::shader::ShaderLoader\",\n        settings: " +
         std::string(settings) + ",\n    ),\n)";
}

// Makes no copy, so the span is valid for as long as the text behind it. The callers pass
// constants and literals, which outlive the call.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Copies the bytes, so the result outlives the temporary vector that `serialize` returns.
std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

TEST(ShaderSettingsText, TheDefaultMetaIsWrittenAsTheSampleAndReadsBack) {
  const Erased erased{ShaderLoader{}};
  const auto meta = erased.default_meta();
  // The default action is Load, the one that carries loader settings. The Ignore and Process
  // actions further down give an empty value here.
  ASSERT_TRUE(meta->loader_settings().has_value());
  EXPECT_EQ(text_of(meta->serialize()), DEFAULT_META);
  // The meta text holds this same name under `loader`, so the two have to change together.
  EXPECT_EQ(erased.type_name(), "kelvra_shader::shader::ShaderLoader");

  const auto read = erased.deserialize_meta(bytes_of(DEFAULT_META));
  ASSERT_TRUE(read.has_value()) << read.error().to_string();
  // The erased reader gives a record of a general type. The downcast result is a pointer and has
  // to be checked before the comparisons below dereference it.
  const auto* record = (*read)->downcast<ShaderMeta>();
  ASSERT_NE(record, nullptr);
  // Equality alone would also pass if both records were wrong in the same way, so the lines after
  // it pin the single fields to known values.
  EXPECT_EQ(*record, *meta->downcast<ShaderMeta>());
  EXPECT_EQ(record->meta_format_version, "1.0");
  EXPECT_FALSE(record->processed_info.has_value());
  ASSERT_NE(record->asset.load(), nullptr);
  EXPECT_TRUE(record->asset.load()->settings.shader_defs.empty());
}

TEST(ShaderSettingsText, DefinitionsAreWrittenOnePerLineAndReadBackInOrder) {
  ShaderSettings settings;
  settings.shader_defs = {ShaderDefVal::Bool("SKINNED", true),
                          ShaderDefVal::UInt("MAX_DIRECTIONAL_LIGHTS", 10)};
  const ShaderMeta meta = ShaderMeta::default_load("kelvra_shader::shader::ShaderLoader", settings);
  const std::string text = text_of(meta.serialize());
  // A list with entries leaves the one-line form `[]`: each entry gets its own line at sixteen
  // blanks and a trailing comma, in the order of the vector.
  EXPECT_EQ(text, with_settings("(\n"
                                "            shader_defs: [\n"
                                "                Bool(\"SKINNED\", true),\n"
                                "                UInt(\"MAX_DIRECTIONAL_LIGHTS\", 10),\n"
                                "            ],\n"
                                "        )"));

  // Every variant at its bounds, and a name that needs escapes, come back unchanged.
  settings.shader_defs = {ShaderDefVal::Int("LOW", -2147483647 - 1), ShaderDefVal::Int("HIGH", 2147483647),
                          ShaderDefVal::UInt("ALL", 4294967295U), ShaderDefVal::Bool("say \"hi\"\n\\", false),
                          ShaderDefVal::Bool("", true)};
  // The typed record does not look the loader name up, so `x` is enough for a round trip.
  const std::string bounds = text_of(ShaderMeta::default_load("x", settings).serialize());
  // The smallest int is built as -2147483647 - 1 above because 2147483648 does not fit an int
  // before the minus is applied. The text must show the plain decimal value.
  EXPECT_NE(bounds.find("Int(\"LOW\", -2147483648),"), std::string::npos) << bounds;
  // The name holds two quotes, a newline and a backslash. Each is written as a two-character
  // escape, so the entry still takes a single line.
  EXPECT_NE(bounds.find("Bool(\"say \\\"hi\\\"\\n\\\\\", false),"), std::string::npos) << bounds;
  const auto read = ShaderMeta::deserialize(bounds);
  ASSERT_TRUE(read.has_value()) << read.error().to_string();
  EXPECT_EQ(read->asset.load()->settings, settings);
}

TEST(ShaderSettingsText, WhatTheReaderAccepts) {
  struct Case {
    std::string_view name;
    std::string text;
    std::vector<ShaderDefVal> defs;
  };
  // The rows show what the reader leaves open. The skipped field nests a map, a list, a record and
  // an option, so its value has to be parsed to find where it ends. The last row puts `settings`
  // before `loader` and the version after `asset`: fields are matched by name, not by place.
  const Case cases[] = {
      {"an empty list", with_settings("(shader_defs: [])"), {}},
      {"the record's own name", with_settings("ShaderSettings(shader_defs: [])"), {}},
      {"a well-formed unknown field, skipped",
       with_settings("(extra: {\"a\": [1, (b: None)], 2: Some(\"c\")}, shader_defs: [UInt(\"N\", 3)])"),
       {ShaderDefVal::UInt("N", 3)}},
      {"trailing commas everywhere",
       with_settings("(shader_defs: [Bool(\"A\", true,), Int(\"B\", -5,),],)"),
       {ShaderDefVal::Bool("A", true), ShaderDefVal::Int("B", -5)}},
      {"comments and blanks between tokens",
       "AssetMeta /* a */ (asset: Load(settings: (shader_defs: [\n// x\nBool ( \"A\" , false ) ]), loader: "
       "\"l\"), meta_format_version: \"2\") // end\n",
       {ShaderDefVal::Bool("A", false)}},
  };
  for (const Case& c : cases) {
    const auto read = ShaderMeta::deserialize(c.text);
    ASSERT_TRUE(read.has_value()) << c.name << ": " << read.error().to_string();
    ASSERT_NE(read->asset.load(), nullptr) << c.name;
    EXPECT_EQ(read->asset.load()->settings.shader_defs, c.defs) << c.name;
  }

  // Ignore and Process carry no loader settings.
  const Erased erased{ShaderLoader{}};
  // Absent loader settings are a normal result for these two actions, not an error. The `settings:
  // ()` of Process belongs to the processor and must not show up as loader settings.
  for (std::string_view text :
       {"(meta_format_version: \"1.0\", asset: Ignore)",
        "(meta_format_version: \"1.0\", asset: Process(processor: \"p\", settings: ()))"}) {
    const auto read = erased.deserialize_meta(bytes_of(text));
    ASSERT_TRUE(read.has_value()) << text << ": " << read.error().to_string();
    EXPECT_FALSE((*read)->loader_settings().has_value()) << text;
    // The serialized bytes are a temporary that ends with this statement, while the record read
    // from them is compared in a later one.
    const auto again = erased.deserialize_meta((*read)->serialize());
    ASSERT_TRUE(again.has_value()) << text;
    EXPECT_EQ(*(*again)->downcast<ShaderMeta>(), *(*read)->downcast<ShaderMeta>());
  }
}

TEST(ShaderSettingsText, EachFailureHasItsMessageAndPosition) {
  struct Case {
    std::string text;
    std::string_view message;
  };
  // Messages are compared whole. The numbers sit just past the limits: 2147483648 is one above the
  // largest 32-bit int, -2147483649 one below the smallest, and the run of nines exceeds 64 bits
  // yet still counts as out of bounds, not as malformed. A definition with too few values is
  // reported by its element count, one with too many as a missing `)`.
  const Case cases[] = {
      {with_settings("()"), "Unexpected missing field named `shader_defs` in `ShaderSettings`"},
      {with_settings("Settings(shader_defs: [])"), "Expected struct `ShaderSettings` but found `Settings`"},
      {with_settings("[]"), "Expected opening `(` for struct `ShaderSettings`"},
      {with_settings("(shader_defs: [], shader_defs: [])"),
       "Unexpected duplicate field named `shader_defs` in `ShaderSettings`"},
      {with_settings("(extra: [1 2], shader_defs: [])"), "Expected comma"},
      {with_settings("(shader_defs [])"), "Expected colon"},
      {with_settings("(shader_defs: 5)"), "Expected opening `[`"},
      {with_settings("(shader_defs: [Bool(\"A\", true) Bool(\"B\", false)])"), "Expected comma"},
      {"(meta_format_version: \"1.0\", asset: Load(loader: \"l\", settings: (shader_defs: [Bool(\"A\", true)",
       "Expected closing `]`"},
      {with_settings("(shader_defs: [Bool(\"A\")])"),
       "Expected tuple variant ShaderDefVal::Bool with 2 elements but found one element"},
      {with_settings("(shader_defs: [UInt()])"),
       "Expected tuple variant ShaderDefVal::UInt with 2 elements but found zero elements"},
      {with_settings("(shader_defs: [Bool(\"A\", true, false)])"), "Expected closing `)`"},
      {with_settings("(shader_defs: [Bool])"), "Expected opening `(`"},
      {with_settings("(shader_defs: [Int(\"A\", 2147483648)])"), "Integer is out of bounds"},
      {with_settings("(shader_defs: [Int(\"A\", -2147483649)])"), "Integer is out of bounds"},
      {with_settings("(shader_defs: [UInt(\"A\", -1)])"), "Integer is out of bounds"},
      {with_settings("(shader_defs: [UInt(\"A\", 99999999999999999999999999999999999999999)])"),
       "Integer is out of bounds"},
      {with_settings("(shader_defs: [Int(\"A\", 1.5)])"), "Expected integer"},
      {with_settings("(shader_defs: [Bool(\"A\", 1)])"), "Expected boolean"},
      {with_settings("(shader_defs: [Bool(A, true)])"), "Expected string"},
      {with_settings("(shader_defs: [Float(\"A\", 1.0)])"),
       "Unexpected variant named `Float` in enum `ShaderDefVal`, expected one of `Bool`, `Int`, or `UInt` "
       "instead"},
      {"(meta_format_version: \"1.0\", asset: Lod)",
       "Unexpected variant named `Lod` in enum `AssetAction`, expected one of `Load`, `Process`, or `Ignore` "
       "instead"},
      {"(meta_format_version: \"1.0\", asset: Load(settings: (shader_defs: [])))",
       "Unexpected missing field named `loader` in `Load`"},
      {"(meta_format_version: \"1.0\", asset: Process(processor: \"p\", settings: []))", "Expected unit"},
      {"(meta_format_version: \"1.0\", processed_info: 5, asset: Ignore)", "Expected option"},
      {"(meta_format_version: 1, asset: Ignore)", "Expected string"},
      {"(asset: Ignore)", "Unexpected missing field named `meta_format_version` in `AssetMeta`"},
      {std::string(DEFAULT_META) + " x", "Non-whitespace trailing characters"},
      {std::string(DEFAULT_META) + " /* open", "Unclosed block comment"},
      {std::string(DEFAULT_META).substr(0, DEFAULT_META.size() - 1), "Expected closing `)`"},
      {"", "Expected opening `(` for struct `AssetMeta`"},
  };
  for (const Case& c : cases) {
    const auto read = ShaderMeta::deserialize(c.text);
    ASSERT_FALSE(read.has_value()) << c.text;
    // The kind is the same for each row, even where the fault lies in the outer record, such as a
    // missing `meta_format_version`. It does not tell which part of the text failed.
    EXPECT_EQ(read.error().kind(), kelvra_asset::DeserializeMetaError::Kind::Settings);
    EXPECT_EQ(read.error().error().message(), c.message) << c.text;
    // Empty text and text that ends too early have a position as well.
    EXPECT_TRUE(read.error().error().position().has_value()) << c.text;
    EXPECT_TRUE(read.error().to_string().starts_with("Failed to deserialize asset meta: ")) << c.text;
  }

  // The position is where reading stopped: the out-of-range value, and the closing parenthesis of a
  // definition that lacks its value.
  const auto big = ShaderMeta::deserialize(with_settings("(shader_defs: [Int(\"A\", 2147483648)])"));
  // Counted from column 19: `(shader_defs: [` takes 15 columns, so the entry starts at 34, and
  // `Int("A", ` takes 9 more, which puts the number at 43.
  EXPECT_EQ(big.error().to_string(),
            "Failed to deserialize asset meta: InvalidValue at 5:43: Integer is out of bounds");
  const auto short_def = ShaderMeta::deserialize(with_settings("(shader_defs: [Bool(\"A\")])"));
  // `Bool("A"` takes 8 columns from 34, so the closing parenthesis is at 42.
  EXPECT_EQ(short_def.error().error().position(), (platform::serial::Position{5, 42}));
}

TEST(ShaderSettingsText, HostileTextFailsCleanly) {
  ShaderSettings settings;
  settings.shader_defs = {ShaderDefVal::Bool("SKINNED", true), ShaderDefVal::Int("LEVEL", -3),
                          ShaderDefVal::UInt("MAX_DIRECTIONAL_LIGHTS", 10)};
  const std::string text =
      text_of(ShaderMeta::default_load("kelvra_shader::shader::ShaderLoader", settings).serialize());
  // Stops one short of the full length. The text ends with the parenthesis that closes the record,
  // so each shorter prefix is incomplete, wherever it is cut.
  for (std::size_t n = 0; n < text.size(); ++n) {
    const auto read = ShaderMeta::deserialize(text.substr(0, n));
    ASSERT_FALSE(read.has_value()) << "a prefix of " << n << " bytes read";
    EXPECT_TRUE(read.error().error().position().has_value()) << text.substr(0, n);
  }

  // Bytes that are not UTF-8, anywhere.
  std::string bad = with_settings("(shader_defs: [Bool(\"A\xff\", true)])");
  // The byte 0xFF cannot occur in UTF-8. It stands inside a quoted name, where the grammar itself
  // would let it through.
  EXPECT_EQ(ShaderMeta::deserialize(bad).error().error().message(), "invalid UTF-8");

  // Nesting past 128 levels, in a field that would be skipped.
  const std::string deep =
      with_settings("(extra: " + std::string(200, '[') + std::string(200, ']') + ", shader_defs: [])");
  // The brackets are balanced, 200 opened and 200 closed, so depth is the one thing wrong. Skipped
  // values count towards the limit like values that are kept.
  EXPECT_EQ(ShaderMeta::deserialize(deep).error().error().message(), "recursion limit exceeded");
  const std::string deeper = with_settings("(extra: " + std::string(100000, '('));
  // None of the 100000 parentheses is closed. Getting this message, and not one about a missing
  // token, shows that reading stops at the limit before it reaches the end of the text.
  EXPECT_EQ(ShaderMeta::deserialize(deeper).error().error().message(), "recursion limit exceeded");

  // A long name and many definitions read whole.
  const std::string long_name(1 << 20, 'N');
  std::string many = "(shader_defs: [";
  // Each entry ends with a comma and a blank, so the last definition can be appended directly. All
  // 10000 share the name `D`; the reader keeps repeated names, and the count of 10001 relies on
  // that.
  for (int i = 0; i < 10000; ++i) many += "UInt(\"D\", " + std::to_string(i) + "), ";
  many += "Bool(\"" + long_name + "\", true)])";
  const auto read = ShaderMeta::deserialize(with_settings(many));
  ASSERT_TRUE(read.has_value()) << read.error().to_string();
  ASSERT_EQ(read->asset.load()->settings.shader_defs.size(), 10001U);
  EXPECT_EQ(read->asset.load()->settings.shader_defs.back().name(), long_name);
}

}  // namespace kelvra_shader::shader::shader_loader_settings_test
