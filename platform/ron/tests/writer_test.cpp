/*
 * Checks the RON writer against exact texts and against the reader, so that layout, number and
 * string spelling, limits and refusals stay stable together. Most tests pass a value to to_text
 * and compare the result, and several feed that text to from_text and expect the same value. Two
 * tests drive TextWriter directly to reach names and call orders that ordinary values do not
 * produce. Meta, a record local to these tests, gets its Form between two halves of the unnamed
 * namespace and stands for a nested settings file.
 */
#include "platform/ron/writer.hpp"

#include "fixtures.hpp"
#include "platform/ron/reader.hpp"
#include "platform/ron/value.hpp"
#include "platform/serial/path.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <string>

namespace {

namespace ron = platform::ron;
namespace serial = platform::serial;
using ron_fixtures::Action;
using ron_fixtures::Load;
using ron_fixtures::Transform;

// In the pretty layout records, lists and maps take one entry per line with a trailing comma,
// while tuples and the payload of Some stay on the current line. Empty lists and maps get no line
// breaks, and an optional field without a value is left out.
TEST(RonWriter, PrettyLayout) {
  Action load{.kind = Action::Kind::Load, .load = {.loader = "img", .defs = {1, 2}}};
  EXPECT_EQ(ron::to_text(load).value(),
            "Load(\n"
            "    loader: \"img\",\n"
            "    defs: [\n"
            "        1,\n"
            "        2,\n"
            "    ],\n"
            ")");
  Transform t{.translation = {1, 2, 3}, .scale = std::nullopt, .tags = {}};
  EXPECT_EQ(ron::to_text(t).value(),
            "(\n"
            "    translation: (1.0, 2.0, 3.0),\n"
            "    tags: [],\n"
            ")");
  EXPECT_EQ(ron::to_text(std::optional<Transform>(t), {.struct_names = true}).value(),
            "Some(Transform(\n"
            "    translation: (1.0, 2.0, 3.0),\n"
            "    tags: [],\n"
            "))");
  EXPECT_EQ(ron::to_text(std::map<std::string, int>{{"a", 1}, {"b", 2}}).value(),
            "{\n    \"a\": 1,\n    \"b\": 2,\n}");
  EXPECT_EQ(ron::to_text(std::map<std::string, int>{}).value(), "{}");
  EXPECT_EQ(ron::to_text(Action{.kind = Action::Kind::Scale, .scale = 2.5F}).value(), "Scale(2.5)");
  EXPECT_EQ(ron::to_text(Action{.kind = Action::Kind::Pair, .pair = {1, -2}}).value(), "Pair(1, -2)");
  EXPECT_EQ(ron::to_text(Action{}).value(), "Ignore");
  EXPECT_EQ(ron::to_text(std::monostate{}).value(), "()");
}

struct Meta {
  std::string meta_format_version{};
  std::optional<std::filesystem::path> processed{};
  Action asset{};
};

// The order of the fields here is the order in which they are written.
constexpr auto META_FORM =
    serial::record<Meta>("Meta", serial::field("meta_format_version", &Meta::meta_format_version),
                         serial::field("processed", &Meta::processed), serial::field("asset", &Meta::asset));

}  // namespace

// The unnamed namespace is closed first because a specialisation of a template in platform::serial
// must be declared in a namespace that encloses it, here the global one. It also has to come
// before the first use of Form<Meta>, which would otherwise instantiate the primary template.
template <>
struct platform::serial::Form<Meta> {
  static Status write(const Meta& v, Writer& w) { return META_FORM.write(v, w); }
  static Result<Meta> read(Reader& r) { return META_FORM.read(r); }
};

namespace {

TEST(RonWriter, ASettingsFileLaidOutAndReadBack) {
  const Meta meta{.meta_format_version = "1.0",
                  .processed = std::nullopt,
                  .asset = {.kind = Action::Kind::Load,
                            .load = {.loader = "kelvra_shader::shader::ShaderLoader", .defs = {}}}};
  const std::string text =
      "(\n"
      "    meta_format_version: \"1.0\",\n"
      "    asset: Load(\n"
      "        loader: \"kelvra_shader::shader::ShaderLoader\",\n"
      "        defs: [],\n"
      "    ),\n"
      ")";
  EXPECT_EQ(ron::to_text(meta).value(), text);
  auto back = ron::from_text<Meta>(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->asset, meta.asset);
  EXPECT_FALSE(back->processed);
  auto with_path =
      ron::from_text<Meta>("(meta_format_version: \"2.5\", processed: Some(\"a/b.png\"), asset: Ignore)");
  ASSERT_TRUE(with_path);
  EXPECT_EQ(with_path->processed, std::filesystem::path("a/b.png"));
  // A missing field is known only at the closing parenthesis, character 19. The absent processed
  // field raises no error, since an optional field reads as empty.
  EXPECT_EQ(ron::from_text<Meta>("Meta(asset: Ignore)").error().to_string(),
            "1:19: Unexpected missing field named `meta_format_version` in `Meta`");
  // A duplicate is reported where the second name starts, column 43. The message names Meta
  // although the text does not, so the name comes from the record's form.
  EXPECT_EQ(
      ron::from_text<Meta>("(meta_format_version: \"1\", asset: Ignore, asset: Ignore)").error().to_string(),
      "1:43: Unexpected duplicate field named `asset` in `Meta`");
}

TEST(RonWriter, CompactLayout) {
  Transform t{.translation = {1, 2, 3}, .scale = 0.5F, .tags = {"a", "b"}};
  EXPECT_EQ(ron::to_text(t, {.pretty = false}).value(),
            "(translation:(1.0,2.0,3.0),scale:Some(0.5),tags:[\"a\",\"b\"])");
  EXPECT_EQ(ron::to_text(t, {.pretty = false, .struct_names = true}).value(),
            "Transform(translation:(1.0,2.0,3.0),scale:Some(0.5),tags:[\"a\",\"b\"])");
}

TEST(RonWriter, FloatTexts) {
  // Floats are spelled without an exponent, with at least one decimal, and with just enough digits
  // for their own width: 0.1F gives 0.1, not the longer digits it would have as a double. The sign
  // is kept on zero and NaN.
  const std::pair<float, std::string_view> singles[] = {
      {32.0F, "32.0"},
      {0.1F, "0.1"},
      {-0.0F, "-0.0"},
      {0.0F, "0.0"},
      {1e30F, "1000000000000000000000000000000.0"},
      {1e-7F, "0.0000001"},
      {16777216.0F, "16777216.0"},
      {1.0000001F, "1.0000001"},
      {123.456F, "123.456"},
      {std::numeric_limits<float>::infinity(), "inf"},
      {-std::numeric_limits<float>::infinity(), "-inf"},
      {std::numeric_limits<float>::quiet_NaN(), "NaN"},
      {-std::numeric_limits<float>::quiet_NaN(), "-NaN"},
  };
  for (const auto& [value, text] : singles) EXPECT_EQ(ron::float_text(value), text);
  EXPECT_EQ(ron::float_text(0.1), "0.1");
  EXPECT_EQ(ron::float_text(1e21), "1000000000000000000000.0");
  EXPECT_EQ(ron::float_text(-2.5e-5), "-0.000025");
}

TEST(RonWriter, FloatsReadBackBitForBit) {
  // A fixed seed makes each run test the same values. It must not be zero, because the shifts and
  // xors below would then yield zero forever.
  std::uint64_t state = 0x9E3779B97F4A7C15ULL;
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (int i = 0; i < 4000; ++i) {
    const auto f = std::bit_cast<float>(static_cast<std::uint32_t>(next()));
    const auto d = std::bit_cast<double>(next());
    // NaN is skipped because its text keeps only the sign, so the payload bits could not be
    // compared.
    if (!std::isnan(f)) {
      auto back = ron::from_text<float>(ron::float_text(f));
      ASSERT_TRUE(back) << ron::float_text(f);
      // Comparing bits rather than values also catches a lost sign on zero, as -0.0 == 0.0 holds.
      EXPECT_EQ(std::bit_cast<std::uint32_t>(*back), std::bit_cast<std::uint32_t>(f)) << ron::float_text(f);
    }
    if (!std::isnan(d)) {
      auto back = ron::from_text<double>(ron::float_text(d));
      ASSERT_TRUE(back) << ron::float_text(d);
      EXPECT_EQ(std::bit_cast<std::uint64_t>(*back), std::bit_cast<std::uint64_t>(d)) << ron::float_text(d);
    }
  }
}

TEST(RonWriter, StringEscapes) {
  const std::string text = std::string("a\tb\"c'\\") + '\0' + "\x01\r\n" + "é" + "e\xcc\x81" + "\xe2\x80\x8b";
  EXPECT_EQ(ron::to_text(text).value(),
            "\"a\\tb\\\"c\\'\\\\\\0\\u{1}\\r\\né"
            "e\\u{301}\\u{200b}\"");
  EXPECT_EQ(ron::from_text<std::string>(ron::to_text(text).value()).value(), text);
  EXPECT_EQ(ron::to_text(U'\'').value(), "'\\''");
  EXPECT_EQ(ron::to_text(U'😀').value(), "'😀'");
  // 0xD800 is a surrogate, not a Unicode scalar value, so no character can be written for it.
  EXPECT_FALSE(ron::to_text(static_cast<char32_t>(0xD800)));
}

TEST(RonWriter, WhatItWritesReadsBack) {
  // 1e-40F is below the smallest normal float, so this also covers subnormal numbers.
  const Transform t{.translation = {0.1F, -0.0F, 1e-40F}, .scale = 3.0F, .tags = {"x\ny", ""}};
  EXPECT_EQ(ron::from_text<Transform>(ron::to_text(t).value()).value(), t);
  EXPECT_EQ(
      ron::from_text<Transform>(ron::to_text(t, {.pretty = false, .struct_names = true}).value()).value(), t);
  for (const Action& a : {Action{.kind = Action::Kind::Load, .load = {.loader = "l", .defs = {}}},
                          Action{.kind = Action::Kind::Scale, .scale = -1.5F},
                          Action{.kind = Action::Kind::Pair, .pair = {3, 4}}, Action{}}) {
    EXPECT_EQ(ron::from_text<Action>(ron::to_text(a).value()).value(), a);
  }
  const std::map<std::string, std::vector<std::optional<int>>> m{{"a", {1, std::nullopt}}, {"b", {}}};
  // The extra parentheses keep the commas in the template arguments from being taken as separators
  // of macro arguments.
  EXPECT_EQ((ron::from_text<std::map<std::string, std::vector<std::optional<int>>>>(ron::to_text(m).value())
                 .value()),
            m);
}

TEST(RonWriter, NestingLimit) {
  ron::Value v;
  // Each turn wraps the previous value in a one-element list, giving 200 levels around a default
  // value.
  for (int i = 0; i < 200; ++i) v = ron::Value(std::vector<ron::Value>{std::move(v)});
  auto text = ron::to_text(v);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().message(), "recursion limit exceeded");
  EXPECT_TRUE(ron::to_text(v, {.recursion_limit = 1000}));
  // Beyond the cap, whatever the options say.
  for (int i = 0; i < 100; ++i) v = ron::Value(std::vector<ron::Value>{std::move(v)});
  // The value is now 300 levels deep. With 200 accepted above under a raised limit, the fixed cap
  // lies between the two.
  EXPECT_EQ(ron::to_text(v, {.recursion_limit = 1'000'000}).error().message(), "recursion limit exceeded");
  // Whatever the reader accepts at its limit, the writer writes.
  ron::Value deepest;
  // 128 lists are accepted by default and one more, in the last check of this test, is refused;
  // the innermost value does not count as a level.
  for (int i = 0; i < 128; ++i) deepest = ron::Value(std::vector<ron::Value>{std::move(deepest)});
  auto written = ron::to_text(deepest);
  ASSERT_TRUE(written);
  EXPECT_EQ(ron::read_any(*written).value(), deepest);
  EXPECT_FALSE(ron::to_text(ron::Value(std::vector<ron::Value>{deepest})));
}

TEST(RonWriter, RefusesWhatCannotBeReadBack) {
  // The byte sequences here are a byte that UTF-8 does not use, an encoded surrogate, an overlong
  // form of zero as a map key, and a three-byte character cut after two bytes inside a list.
  EXPECT_EQ(ron::to_text(std::string("a\xff")).error().message(), "a string must be UTF-8");
  EXPECT_EQ(ron::to_text(std::string("\xed\xa0\x80")).error().message(), "a string must be UTF-8");
  EXPECT_FALSE(ron::to_text(std::map<std::string, int>{{"\xc0\x80", 1}}));
  EXPECT_FALSE(ron::to_text(std::vector<std::string>{"ok", "\xe2\x82"}));
  std::string written;
  ron::TextWriter writer(written, {.pretty = false, .struct_names = true});
  // Writes a record with a single field and returns its text, or the message of the first step
  // that failed. Clearing the shared buffer first keeps the output of earlier calls out of the
  // result.
  auto named = [&](std::string_view field, std::string_view record) -> std::string {
    written.clear();
    auto fields = writer.write_struct(record, 1);
    if (!fields) return fields.error().message();
    if (auto r = (*fields)->field(field, serial::Serialize::of(1)); !r) return r.error().message();
    if (auto r = (*fields)->end(); !r) return r.error().message();
    return written;
  };
  EXPECT_EQ(named("a", "R"), "R(a:1)");
  // Names with a dot or hyphen, or with a leading digit, are written in the raw form with r#. A
  // space, an angle bracket or an empty name has no such form and is refused.
  EXPECT_EQ(named("a.b-c", "R"), "R(r#a.b-c:1)");
  EXPECT_EQ(named("1st", "r.s"), "r#r.s(r#1st:1)");
  EXPECT_EQ(named("a b", "R"), "field name `a b` is not an identifier");
  EXPECT_EQ(named("", "R"), "field name `` is not an identifier");
  EXPECT_EQ(named("a", "R<T>"), "struct name `R<T>` is not an identifier");
  EXPECT_EQ(ron::from_text<Load>("(r#loader: \"x\", defs: [])").value().loader, "x");
  written.clear();
  EXPECT_EQ(writer.write_unit_variant("E", 0, "Ünit").error().message(),
            "variant name `Ünit` is not an identifier");
  EXPECT_EQ(writer.write_newtype_variant("E", 0, "", serial::Serialize::of(1)).error().message(),
            "variant name `` is not an identifier");
  EXPECT_FALSE(writer.write_tuple_variant("E", 0, "a/b", 1));
  EXPECT_FALSE(writer.write_struct_variant("E", 0, "a b", 1));
  EXPECT_TRUE(writer.write_unit_variant("E", 0, "r.1"));
  // The buffer was cleared before the refused variants above, so this exact text also shows that
  // they left nothing behind.
  EXPECT_EQ(written, "r#r.1");
}

TEST(RonWriter, MisuseFailsInsteadOfWritingPastItsFrames) {
  std::string written;
  ron::TextWriter writer(written);
  auto seq = writer.write_seq(std::nullopt);
  ASSERT_TRUE(seq);
  // The first end closes the list. Calls through the same handle after that must return an error
  // and add no text, which the final comparison with []{} confirms for the map too.
  EXPECT_TRUE((*seq)->end());
  EXPECT_EQ((*seq)->end().error().message(), "no open compound to end");
  EXPECT_EQ((*seq)->element(serial::Serialize::of(1)).error().message(), "no open compound to write into");
  auto map = writer.write_map(std::nullopt);
  ASSERT_TRUE(map);
  EXPECT_TRUE((*map)->end());
  EXPECT_FALSE((*map)->key(serial::Serialize::of(1)));
  EXPECT_FALSE((*map)->value(serial::Serialize::of(1)));
  EXPECT_FALSE((*map)->end());
  EXPECT_EQ(written, "[]{}");
}

TEST(RonWriter, TypeErasedValues) {
  const Load load{.loader = "x", .defs = {7}};
  const serial::Serialize view = serial::Serialize::of(load);
  EXPECT_EQ(ron::to_text(view, {.pretty = false}).value(), "(loader:\"x\",defs:[7])");
  // The table also frees a heap value of its type.
  auto* owned = new Load{.loader = "y", .defs = {}};
  const serial::Serialize owned_view(owned, serial::SERIALIZE_TABLE<Load>);
  EXPECT_EQ(ron::to_text(owned_view, {.pretty = false}).value(), "(loader:\"y\",defs:[])");
  // Comes after the last use of owned_view, which still points to the object freed here.
  owned_view.table().destroy(owned);
}

}  // namespace
