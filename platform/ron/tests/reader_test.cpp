/*
 * Feeds RON text to the reader and compares what comes out, values and errors alike, mostly as
 * strings. In the table tests a row names a type, read_as picks the from_text instantiation for
 * it, and show turns the value or the error into text for the comparison. Other tests drive
 * TextReader directly, with visitors of their own, to look at trailing text, positions and errors
 * made by a visitor. The last group, RonReaderHostile, uses cut, malformed and deeply nested
 * input, where the reader must end with a proper error.
 */
#include "platform/ron/reader.hpp"

#include "fixtures.hpp"
#include "platform/ron/value.hpp"
#include "platform/ron/writer.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace {

namespace ron = platform::ron;
namespace serial = platform::serial;
using ron_fixtures::Action;
using ron_fixtures::Load;
using ron_fixtures::Transform;

// Gives values and errors one textual form, so a table can hold both. The word error in front
// keeps a failure apart from a text that was read. Types that are not numbers go back through the
// writer in its compact style, so such rows depend on the writer as well.
template <class T>
std::string show(const serial::Result<T>& r) {
  if (!r) return "error " + r.error().to_string();
  if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>) {
    return ron::float_text(*r);
  } else if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char32_t>) {
    // Widening to 64 bits first gives each integer width the same decimal output. Bool and
    // char32_t are integral too, but are kept out of this branch so that they show as true or 'a'
    // and not as numbers.
    return std::is_signed_v<T> ? fmt::format("{}", static_cast<long long>(*r))
                               : fmt::format("{}", static_cast<unsigned long long>(*r));
  } else {
    auto text = ron::to_text(*r, {.pretty = false});
    return text ? *text : "unwritable";
  }
}

// Maps the type name of a row to a template argument, which has to be fixed at compile time. A new
// name needs a line here; a misspelt one ends in "no such type", which fails the row's comparison
// instead of passing it over.
std::string read_as(std::string_view type, std::string_view text, ron::ReadOptions options = {}) {
  if (type == "i8") return show(ron::from_text<serial::i8>(text, options));
  if (type == "i16") return show(ron::from_text<serial::i16>(text, options));
  if (type == "i32") return show(ron::from_text<serial::i32>(text, options));
  if (type == "i64") return show(ron::from_text<serial::i64>(text, options));
  if (type == "i128") return show(ron::from_text<serial::i128>(text, options));
  if (type == "u8") return show(ron::from_text<serial::u8>(text, options));
  if (type == "u16") return show(ron::from_text<serial::u16>(text, options));
  if (type == "u32") return show(ron::from_text<serial::u32>(text, options));
  if (type == "u64") return show(ron::from_text<serial::u64>(text, options));
  if (type == "f32") return show(ron::from_text<float>(text, options));
  if (type == "f64") return show(ron::from_text<double>(text, options));
  if (type == "bool") return show(ron::from_text<bool>(text, options));
  if (type == "char") return show(ron::from_text<char32_t>(text, options));
  if (type == "string") return show(ron::from_text<std::string>(text, options));
  if (type == "unit") return show(ron::from_text<std::monostate>(text, options));
  if (type == "option") return show(ron::from_text<std::optional<int>>(text, options));
  // Three levels, to show that implicit_some wraps a bare value as often as the type asks for.
  if (type == "option3")
    return show(ron::from_text<std::optional<std::optional<std::optional<int>>>>(text, options));
  if (type == "list") return show(ron::from_text<std::vector<int>>(text, options));
  if (type == "strings") return show(ron::from_text<std::vector<std::string>>(text, options));
  if (type == "tuple") return show(ron::from_text<std::tuple<int, std::string>>(text, options));
  if (type == "array") return show(ron::from_text<std::array<float, 3>>(text, options));
  if (type == "map") return show(ron::from_text<std::map<std::string, int>>(text, options));
  if (type == "transform") return show(ron::from_text<Transform>(text, options));
  if (type == "load") return show(ron::from_text<Load>(text, options));
  if (type == "action") return show(ron::from_text<Action>(text, options));
  return "no such type";
}

// Views into string literals, so a row owns nothing. The expected text is what show gives, and
// positions in it are line:column, both counted from 1.
struct Case {
  std::string_view type;
  std::string_view text;
  std::string_view expected;
};

// EXPECT_EQ lets the remaining rows run after a mismatch. The message names the type and the text,
// since all rows fail at the same source line.
void run(std::span<const Case> cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(read_as(c.type, c.text), c.expected) << c.type << " from " << c.text;
  }
}

// A number that parses but does not fit the type is quoted in the error: 128 is refused for i8
// while 127 passes. The 60-digit number gets a different message that names no type. Malformed
// digits are reported where they stand: in the row with 12x the second line is a space, 1, 2, x,
// hence 2:4. Minus zero is fine even for an unsigned type.
TEST(RonReader, IntegersAreRangeCheckedIntoTheWidthAskedFor) {
  const Case cases[] = {
      {"i8", "-128", "-128"},
      {"i8", "127", "127"},
      {"i8", "128", "error 1:1: invalid value: integer `128`, expected i8"},
      {"i8", "-129", "error 1:1: invalid value: integer `-129`, expected i8"},
      {"u8", "0xff", "255"},
      {"u8", "0xFF", "255"},
      {"u8", "0b1010", "10"},
      {"u8", "0o17", "15"},
      {"u8", "+5", "5"},
      {"u8", "-0", "0"},
      {"i32", "-0", "0"},
      {"u8", "-1", "error 1:1: invalid value: integer `-1`, expected u8"},
      {"u8", "256", "error 1:1: invalid value: integer `256`, expected u8"},
      {"u16", "1_000", "1000"},
      {"u16", "65_535", "65535"},
      {"u32", "4294967296", "error 1:1: invalid value: integer `4294967296`, expected u32"},
      {"u64", "18446744073709551615", "18446744073709551615"},
      {"u64", "18446744073709551616",
       "error 1:1: invalid value: integer `18446744073709551616`, expected u64"},
      {"i64", "-9223372036854775808", "-9223372036854775808"},
      {"i64", "9223372036854775808", "error 1:1: invalid value: integer `9223372036854775808`, expected i64"},
      {"u64", "123456789012345678901234567890123456789012345678901234567890",
       "error 1:1: integer is too large"},
      {"u32", "1.5", "error 1:1: invalid type: floating point `1.5`, expected u32"},
      {"u32", "\"5\"", "error 1:1: invalid type: string \"5\", expected u32"},
      {"u32", "five", "error 1:1: invalid type: identifier `five`, expected u32"},
      {"i32", "  \n 12x", "error 2:4: invalid character in a number"},
      {"i32", "0x", "error 1:3: expected digits"},
      {"i32", "1e", "error 1:3: expected the digits of an exponent"},
      {"i32", "", "error 1:1: unexpected end of text, expected i32"},
      {"i32", "1 2", "error 1:3: trailing characters"},
      {"i128", "1", "error 1:1: i128 is not supported"},
  };
  run(cases);
}

// Values out of range are not errors for floats. 1e39 is above the largest f32, about 3.4e38, and
// becomes inf; 1e-50 is below the smallest and becomes zero, keeping its sign. A plain -0 keeps
// its sign as well, unlike in the integer table. The word information starts with inf but has to
// be taken as one identifier, and in "1." the number ends before the dot, so the dot is trailing
// text at column 2.
TEST(RonReader, FloatsRoundOnceFromTheDecimalText) {
  const Case cases[] = {
      {"f32", "1.5", "1.5"},
      {"f32", "-0.0", "-0.0"},
      {"f32", "-0", "-0.0"},
      {"f32", "1e3", "1000.0"},
      {"f32", "2.5E-3", "0.0025"},
      {"f32", "3", "3.0"},
      {"f32", "0x10", "16.0"},
      {"f32", "1_000.5", "1000.5"},
      {"f32", "inf", "inf"},
      {"f32", "-inf", "-inf"},
      {"f32", "+inf", "inf"},
      {"f32", "NaN", "NaN"},
      {"f32", "1e39", "inf"},
      {"f32", "-1e39", "-inf"},
      {"f32", "1e-50", "0.0"},
      {"f32", "-1e-50", "-0.0"},
      {"f32", "0.000000000000000000000000000000000000000000000000001", "0.0"},
      // Halfway between 1 and the next f32 plus a little: through a double it
      // would round to the tie and then to 1.
      {"f32", "1.00000005960464477625798673798840354720596224069595336914062", "1.0000001"},
      {"f64", "0.1", "0.1"},
      {"f64", "1e400", "inf"},
      {"f64", "1e-400", "0.0"},
      {"f32", "true", "error 1:1: invalid type: boolean `true`, expected f32"},
      {"f32", "1.", "error 1:2: trailing characters"},
      {"f32", "information", "error 1:1: invalid type: identifier `information`, expected f32"},
  };
  run(cases);
}

// A one-character string also reads as a char, and é counts as one although it takes two bytes in
// UTF-8. Errors in an escape point at its backslash, while an unterminated text is reported at its
// opening quote. A raw string ends only at a quote followed by as many # signs as it began with,
// so two at the start and one at the end leave it open. In the strings row x is at column 7, which
// again counts é once.
TEST(RonReader, ScalarsTextsAndUnit) {
  const Case cases[] = {
      {"bool", "true", "true"},
      {"bool", " false ", "false"},
      {"bool", "1", "error 1:1: invalid type: integer `1`, expected a boolean"},
      {"char", "'a'", "'a'"},
      {"char", "'\\n'", "'\\n'"},
      {"char", "'é'", "'é'"},
      {"char", "'\\u{1F600}'", "'😀'"},
      {"char", "'ab'", "error 1:1: expected `'` to end the character"},
      {"char", "'", "error 1:1: unterminated character"},
      {"char", " \"é\"", "'é'"},
      {"char", "\"ab\"", "error 1:1: invalid value: string \"ab\", expected a character"},
      {"char", "\"\"", "error 1:1: invalid value: string \"\", expected a character"},
      {"string", "\"a\\tb\"", "\"a\\tb\""},
      {"string", "\"\\u{41}\\x42\"", "\"AB\""},
      {"string", "r#\"he said \"hi\"\"#", "\"he said \\\"hi\\\"\""},
      {"string", "r\"C:\\dir\"", "\"C:\\\\dir\""},
      {"string", "\"line\nbreak\"", "\"line\\nbreak\""},
      {"string", "\"\\u{D800}\"", "error 1:2: invalid unicode escape"},
      {"string", "\"\\u{110000}\"", "error 1:2: invalid unicode escape"},
      {"string", "\"\\xff\"", "error 1:2: invalid escape: \\x above 7F in a string"},
      {"string", "\"\\q\"", "error 1:2: invalid escape"},
      {"string", "\"abc", "error 1:1: unterminated string"},
      {"string", "\"abc\\", "error 1:5: unterminated escape"},
      {"string", "r##\"abc\"#", "error 1:1: unterminated string"},
      {"string", "abc", "error 1:1: invalid type: identifier `abc`, expected a string"},
      {"strings", "[\"é\", x]", "error 1:7: invalid type: identifier `x`, expected a string"},
      {"unit", "()", "()"},
      {"unit", "( )", "()"},
      {"unit", "(1)", "error 1:1: invalid type: sequence, expected unit"},
  };
  run(cases);
}

// Surplus elements of a fixed-size shape are counted before the error is made. The array row with
// a block comment holds five values, so the error says length 5, yet it points at column 22, where
// the 4 stands as the first one too many. If the surplus is itself malformed, that error comes
// first, as with "4 5". Too few elements are reported at the closing parenthesis. Square brackets
// and parentheses are not interchangeable for a list, and a repeated map key keeps its last value,
// so a ends as 3.
TEST(RonReader, OptionsListsTuplesAndMaps) {
  const Case cases[] = {
      {"option", "None", "None"},
      {"option", "Some(5)", "Some(5)"},
      {"option", "Some ( 5 , )", "Some(5)"},
      {"option", "5", "error 1:1: invalid type: integer `5`, expected option"},
      {"option", "Some(5", "error 1:7: unexpected end of text, expected `)`"},
      {"option", "#![enable(implicit_some)] 5", "Some(5)"},
      {"option", "#![enable(implicit_some)] None", "None"},
      {"option3", "#![enable(implicit_some)] 5", "Some(Some(Some(5)))"},
      {"option", "#![enable(implicit_sum)] 5", "error 1:11: unknown extension `implicit_sum`"},
      {"list", "[1, 2, 3,]", "[1,2,3]"},
      {"list", "[ ]", "[]"},
      {"list", "[1 2]", "error 1:4: expected `,` or `]`"},
      {"list", "[1,", "error 1:4: unexpected end of text, expected `]`"},
      {"list", "[,]", "error 1:2: expected a value"},
      {"list", "(1, 2)", "error 1:1: invalid type: sequence, expected a sequence"},
      {"tuple", "(1, \"a\")", "(1,\"a\")"},
      {"tuple", "(1)", "error 1:3: invalid length 1, expected a tuple of size 2"},
      {"tuple", "(1, \"a\", 3)", "error 1:10: invalid length 3, expected a tuple of size 2"},
      {"array", "(1.0, 2, 3e0)", "(1.0,2.0,3.0)"},
      {"array", "(1.0, 2.0)", "error 1:10: invalid length 2, expected an array of length 3"},
      {"array", "(1, 2, 3, /* more */ 4, 5,)", "error 1:22: invalid length 5, expected an array of length 3"},
      {"array", "(1, 2, 3, 4 5)", "error 1:13: expected `,` or `)`"},
      {"array", "(1, 2, 3, 4", "error 1:12: unexpected end of text, expected `,` or `)`"},
      {"array", "(1, 2, 3,)", "(1.0,2.0,3.0)"},
      {"map", "{\"a\": 1, \"b\": 2, \"a\": 3}", "{\"a\":3,\"b\":2}"},
      {"map", "{}", "{}"},
      {"map", "{\"a\" 1}", "error 1:6: expected `:`"},
      {"map", "{a: 1}", "error 1:2: invalid type: identifier `a`, expected a string"},
  };
  run(cases);
}

// The struct name may be left out, but a wrong one fails. Field order is free, and an absent scale
// reads as empty. A missing field is reported at the closing parenthesis, because only there is it
// known to be missing: column 10 in "(tags: [])". Duplicate and unknown names are reported at the
// name itself. The load rows show the lenient form skipping extra, however nested its value is;
// the skipped value must still be well formed, so [1 2] fails at the 2.
TEST(RonReader, RecordsCheckTheirNameAndFields) {
  const Case cases[] = {
      {"transform", "(translation: (1.0, 2.0, 3.0), tags: [\"x\"])",
       "(translation:(1.0,2.0,3.0),tags:[\"x\"])"},
      {"transform", "Transform(translation: (1, 2, 3), scale: Some(2.0), tags: [],)",
       "(translation:(1.0,2.0,3.0),scale:Some(2.0),tags:[])"},
      {"transform", "// a record\n(/* first */ tags: [], translation: (0, 0, 0))",
       "(translation:(0.0,0.0,0.0),tags:[])"},
      {"transform", "Other(tags: [])", "error 1:1: Expected struct `Transform` but found `Other`"},
      {"transform", "Transform [", "error 1:11: Expected opening `(` for struct `Transform`"},
      {"transform", "(tags: [])", "error 1:10: Unexpected missing field named `translation` in `Transform`"},
      {"transform", "(tags: [], tags: [])",
       "error 1:12: Unexpected duplicate field named `tags` in `Transform`"},
      {"transform", "(translation: (1, 2, 3), tags: [], colour: 1)",
       "error 1:36: Unexpected field named `colour` in `Transform`, expected one of `translation`, `scale`, "
       "`tags` "
       "instead"},
      {"transform", "(translation: (1, 2), tags: [])",
       "error 1:20: invalid length 2, expected an array of length 3"},
      {"transform", "(\"tags\": [])", "error 1:2: expected a field name"},
      {"transform", "[1]", "error 1:1: invalid type: sequence, expected struct Transform"},
      {"load", "(loader: \"x\", extra: Some([1, {\"k\": (a: 1)}, Name(2), V]), defs: [1])",
       "(loader:\"x\",defs:[1])"},
      {"load", "(loader: \"x\", extra: [1 2], defs: [1])", "error 1:25: expected `,` or `]`"},
  };
  run(cases);
}

// Pair(1) takes its text from PairVisitor, which runs out after one element; Pair(1, 2, 3) fails
// after the visitor is content, at the third element in column 12. A unit variant accepts no
// parentheses, not even empty ones, and the error points at the opening one. The prefix r# marks a
// raw identifier and is not part of the name, so r#Ignore is the same variant as Ignore.
TEST(RonReader, EnumsByVariantName) {
  const Case cases[] = {
      {"action", "Load(loader: \"img\", defs: [1, 2])", "Load(loader:\"img\",defs:[1,2])"},
      {"action", "Scale(2.5)", "Scale(2.5)"},
      {"action", "Scale(2.5,)", "Scale(2.5)"},
      {"action", "Pair(1, 2)", "Pair(1,2)"},
      {"action", "Ignore", "Ignore"},
      {"action", "r#Ignore", "Ignore"},
      {"action", "Pair(1)", "error 1:7: invalid length 1, expected a tuple variant of 2 i32 values"},
      {"action", "Lod",
       "error 1:1: Unexpected variant named `Lod` in enum `Action`, expected one of `Load`, "
       "`Scale`, `Pair`, `Ignore` instead"},
      {"action", "Load(loader: \"img\")", "error 1:19: Unexpected missing field named `defs` in `Load`"},
      {"action", "Scale", "error 1:6: unexpected end of text, expected `(`"},
      {"action", "Pair(1, 2, 3)", "error 1:12: invalid length 3, expected a tuple variant of 2 i32 values"},
      {"action", "Ignore (1)", "error 1:8: unit variant `Ignore` takes no payload"},
      {"action", "Ignore()", "error 1:7: unit variant `Ignore` takes no payload"},
      {"action", "5", "error 1:1: invalid type: integer `5`, expected enum Action"},
  };
  run(cases);
}

// The option changes the wording of errors, not which value a text stands for: [1, 2,] still reads
// as [1,2]. Some cases that the long wording keeps apart share one message here, so an integer of
// 43 digits is simply out of bounds, like 2147483648 for i32. Lists of three or more names end
// with "or" before the last.
TEST(RonReader, ShortWordingOfSettingsFiles) {
  const Case cases[] = {
      {"bool", "1", "error 1:1: Expected boolean"},
      {"i32", "2147483648", "error 1:1: Integer is out of bounds"},
      {"i32", "-2147483648", "-2147483648"},
      {"u8", "1000000000000000000000000000000000000000000", "error 1:1: Integer is out of bounds"},
      {"u16", "1.5", "error 1:1: Expected integer"},
      {"string", "5", "error 1:1: Expected string"},
      {"unit", " []", "error 1:2: Expected unit"},
      {"option", "5", "error 1:1: Expected option"},
      {"list", "5", "error 1:1: Expected opening `[`"},
      {"list", "[1 2]", "error 1:4: Expected comma"},
      {"list", "[1, 2", "error 1:6: Expected closing `]`"},
      {"list", "[1, 2,]", "[1,2]"},
      {"transform", "[]", "error 1:1: Expected opening `(` for struct `Transform`"},
      {"transform", "(translation: (1, 2, 3), tags: [], x: 1)",
       "error 1:36: Unexpected field named `x` in `Transform`, expected one of `translation`, `scale`, or "
       "`tags` instead"},
      {"load", "(loader: \"a\" defs: [])", "error 1:14: Expected comma"},
      {"load", "(loader \"a\")", "error 1:9: Expected colon"},
      {"load", "(loader: \"a\", defs: []", "error 1:23: Expected closing `)`"},
      {"load", "(5: 1)", "error 1:2: Expected identifier"},
      {"action", "Pair(1)", "error 1:7: Expected a tuple variant of 2 i32 values but found one element"},
      {"action", "Pair()", "error 1:6: Expected a tuple variant of 2 i32 values but found zero elements"},
      {"action", "Pair(1, 2, 3)", "error 1:12: Expected closing `)`"},
      {"action", "Pair(1, 2,)", "Pair(1,2)"},
      {"action", "Lod",
       "error 1:1: Unexpected variant named `Lod` in enum `Action`, expected one of `Load`, `Scale`, `Pair`, "
       "or `Ignore` instead"},
      {"action", "Scale", "error 1:6: Expected opening `(`"},
      {"action", "Pair 1", "error 1:6: Expected opening `(`"},
      {"action", "Load", "error 1:5: Expected opening `(`"},
      {"action", "5", "error 1:1: Expected identifier"},
      {"bool", "/* open", "error 1:1: Unclosed block comment"},
      {"bool", "true false", "error 1:6: Non-whitespace trailing characters"},
  };
  for (const auto& c : cases) {
    // Written out here because run reads with the default options.
    EXPECT_EQ(read_as(c.type, c.text, {.wording = serial::Wording::Short}), c.expected)
        << c.type << " from " << c.text;
  }
}

// A newtype struct around an f32.
struct Meters {
  float value = 0;
};

}  // namespace

// The unnamed namespace is closed above and opened again below because a specialisation must be
// declared in a namespace that encloses the template. It also has to come before the first use of
// the form for Meters, which would otherwise instantiate the primary template.
template <>
struct platform::serial::Form<Meters> {
  static Status write(const Meters& v, Writer& w) {
    return w.write_newtype_struct("Meters", Serialize::of(v.value));
  }
  static Result<Meters> read(Reader& r) {
    struct V final : ValueVisitor<Meters> {
      [[nodiscard]] std::string expecting() const override { return "newtype struct Meters"; }
      // Gets a reader standing at the wrapped value, so the float form does the rest. The visitor
      // need not know whether there were parentheses around it.
      Status visit_newtype_struct(Reader& inner) override {
        auto v = Form<float>::read(inner);
        if (!v) return fail(std::move(v).error());
        return done(Meters{*v});
      }
    } visitor;
    return read_with<Meters>(visitor, [&](Visitor& v) { return r.read_newtype_struct("Meters", v); });
  }
};

namespace {

// Parentheses are required by default, with or without the name in front, and another struct's
// name is refused. With unwrap_newtypes a bare number will do, also for each element inside a
// list.
TEST(RonReader, NewtypesWithAndWithoutTheirParentheses) {
  EXPECT_EQ(ron::from_text<Meters>("Meters(2.5)")->value, 2.5F);
  EXPECT_EQ(ron::from_text<Meters>("(2.5)")->value, 2.5F);
  EXPECT_EQ(ron::from_text<Meters>("Feet(2.5)").error().to_string(),
            "1:1: Expected struct `Meters` but found `Feet`");
  EXPECT_EQ(ron::from_text<Meters>("2.5").error().to_string(),
            "1:1: invalid type: floating point `2.5`, expected newtype struct Meters");
  EXPECT_EQ(ron::from_text<Meters>("#![enable(unwrap_newtypes)]\n2.5")->value, 2.5F);
  auto list = ron::from_text<std::vector<Meters>>("#![enable(unwrap_newtypes)] [1, 2]");
  // Ends the test on a failed read, since the next line dereferences the result.
  ASSERT_TRUE(list);
  EXPECT_EQ(list->at(1).value, 2.0F);
}

// A level counts even when no bracket shows it. With a limit of 2 the bare 5 needs three implied
// Some levels, and the error points at the 5 itself, column 27. Written out, the third parenthesis
// at column 15 is the one refused. None opens no level, so it fits inside two. In the last case
// two lists and one unwrapped newtype make three.
TEST(RonReader, ImplicitAndUnwrappedLevelsCountTowardsTheLimit) {
  ron::ReadOptions two{.recursion_limit = 2};
  EXPECT_EQ(read_as("option3", "#![enable(implicit_some)] 5", two), "error 1:27: recursion limit exceeded");
  EXPECT_EQ(read_as("option3", "Some(Some(Some(5)))", two), "error 1:15: recursion limit exceeded");
  EXPECT_EQ(read_as("option3", "Some(Some(None))", two), "Some(Some(None))");
  auto nested = ron::from_text<std::vector<std::vector<Meters>>>("#![enable(unwrap_newtypes)] [[1]]", two);
  ASSERT_FALSE(nested);
  EXPECT_EQ(nested.error().message(), "recursion limit exceeded");
}

TEST(RonReader, UnwrappedVariantNewtypes) {
  struct Wrap {
    Load load;
  };
  // Variant(a: ..) stands for Variant((a: ..)) when the extension is on.
  struct V final : serial::ValueVisitor<Load> {
    [[nodiscard]] std::string expecting() const override { return "enum Wrap"; }
    serial::Status visit_enum(serial::EnumAccess& data) override {
      static constexpr std::string_view NAMES[] = {"Only"};
      auto variant = serial::read_variant(data, NAMES);
      if (!variant) return serial::fail(std::move(variant).error());
      // Whether the record has its own pair of parentheses is settled by the reader inside
      // newtype_variant, so this visitor asks for a Load in either case.
      auto load = variant->access->newtype_variant<Load>();
      if (!load) return serial::fail(std::move(load).error());
      return done(std::move(*load));
    }
  };
  // Reads with a TextReader directly, handing the visitor to read_enum. That call stops after the
  // variant, so finish must follow for trailing text to count as an error. Its failure is wrapped
  // as a Result to give the lambda a single return type.
  auto read = [](std::string_view text) {
    ron::TextReader reader(text);
    V visitor;
    static constexpr std::string_view NAMES[] = {"Only"};
    auto r = serial::read_with<Load>(visitor,
                                     [&](serial::Visitor& v) { return reader.read_enum("Wrap", NAMES, v); });
    if (r) {
      if (auto f = reader.finish(); !f) return serial::Result<Load>(serial::fail(std::move(f).error()));
    }
    return r;
  };
  EXPECT_EQ(read("Only((loader: \"a\", defs: []))")->loader, "a");
  EXPECT_EQ(read("#![enable(unwrap_variant_newtypes)] Only(loader: \"a\", defs: [],)")->loader, "a");
  // The extension allows the short form without ruling out the full one.
  EXPECT_EQ(read("#![enable(unwrap_variant_newtypes)] Only((loader: \"a\", defs: []))")->loader, "a");
  // Without the extension the parenthesis must be followed by a whole Load, and a field name with
  // its colon is not one.
  EXPECT_FALSE(read("Only(loader: \"a\", defs: [])"));
}

// The bad element is on the third line after two blanks, so its opening quote is at 3:3. The debug
// text puts the kind of the error in front of the position and the usual message.
TEST(RonReader, PositionsCountLinesAndCodePoints) {
  auto r = ron::from_text<std::vector<int>>("[\n  1,\n  \"é\",\n]");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().position(), (serial::Position{3, 3}));
  EXPECT_EQ(r.error().kind(), serial::ErrorKind::InvalidType);
  EXPECT_EQ(r.error().debug_text(), "InvalidType at 3:3: invalid type: string \"é\", expected i32");
}

// Comments may follow a complete value; anything else there is trailing text.
TEST(RonReader, TrailingTextAndTheReaderLeftOpen) {
  EXPECT_EQ(ron::from_text<int>("1 // done\n/* really */").value(), 1);
  EXPECT_EQ(ron::from_text<int>("1 )").error().to_string(), "1:3: trailing characters");
  // A reader that is not finished leaves what follows unexamined.
  ron::TextReader reader("(5) garbage");
  // Reading through serial::read leaves the reader open. It stands at 1:4, right behind the
  // closing parenthesis, and the rest is looked at only when finish is called.
  EXPECT_EQ(std::get<0>(serial::read<std::tuple<int>>(reader).value()), 5);
  EXPECT_EQ(reader.position(), (serial::Position{1, 4}));
  EXPECT_FALSE(reader.finish());
}

// With no type to guide it, the reader chooses by the look of the text. Plain integers become u64,
// negative ones i64, and numbers with a point double. A record becomes a map with its field names
// as string keys, and its own name, Scene, is dropped. A tuple ends up as the same vector of
// values as a list, and a bare identifier such as Variant as a string.
TEST(RonReader, ReadsAnyIntoAValueTree) {
  auto v = ron::read_any("Scene(a: [1, -2, 3.5], b: {\"k\": Some('c')}, c: Variant, d: (true, ()), e: None)");
  ASSERT_TRUE(v) << v.error().to_string();
  const auto* map = v->get<ron::ValueMap>();
  ASSERT_NE(map, nullptr);
  ASSERT_EQ(map->size(), 5U);
  // The map keeps the order of the text, so entries can be checked by index.
  EXPECT_EQ((*map)[0].first, ron::Value(std::string("a")));
  EXPECT_EQ((*map)[0].second, ron::Value(std::vector<ron::Value>{
                                  ron::Value(serial::u64{1}), ron::Value(serial::i64{-2}), ron::Value(3.5)}));
  EXPECT_EQ((*map)[1].second,
            ron::Value(ron::ValueMap{{ron::Value(std::string("k")), ron::Value::some(U'c')}}));
  EXPECT_EQ((*map)[2].second, ron::Value(std::string("Variant")));
  EXPECT_EQ((*map)[3].second, ron::Value(std::vector<ron::Value>{ron::Value(true), ron::Value()}));
  EXPECT_EQ((*map)[4].second, ron::Value::none());
  EXPECT_EQ(ron::read_any("b\"a\\x00\"")->kind(), ron::Value::Kind::Bytes);
  EXPECT_EQ(ron::read_any("[1, 2").error().to_string(), "1:6: unexpected end of text, expected `,` or `]`");
}

// Visitors that fail the way the reflection layer's do: by the name of a
// field or variant, by the shape or by the value.
struct FieldName final : serial::Visitor {
  [[nodiscard]] std::string expecting() const override { return "a field identifier"; }
  serial::Status visit_str(std::string_view v) override {
    static constexpr std::string_view FIELDS[] = {"a"};
    // The error is made without the struct's name or a position, as this visitor knows neither.
    // Both appear in the final message, added on the way out through the reader.
    if (v != "a") return serial::fail(serial::Error::unknown_field(v, FIELDS));
    return {};
  }
};
struct VariantName final : serial::Visitor {
  [[nodiscard]] std::string expecting() const override { return "a variant identifier"; }
  serial::Status visit_str(std::string_view v) override {
    static constexpr std::string_view VARIANTS[] = {"Red", "Green"};
    if (v != "Red" && v != "Green") return serial::fail(serial::Error::unknown_variant(v, VARIANTS));
    return {};
  }
};
// Hands the next name to a fresh visitor of the given type. The name itself is not kept; only
// acceptance or failure comes back, which is enough to see where an error is placed.
template <class V>
struct NameSeed final : serial::Seed {
  serial::Status read(serial::Reader& reader) override {
    V visitor;
    return reader.read_identifier(visitor);
  }
};
struct FieldsByName final : serial::Visitor {
  [[nodiscard]] std::string expecting() const override { return "struct S"; }
  // Asks for keys until next_key_seed yields false. Each accepted key must be followed by
  // skip_value, so that the value is consumed before the next key is read. For "(a: 1, zz: 2)" the
  // a passes, 1 is skipped, and zz ends the loop with an error.
  serial::Status visit_map(serial::MapAccess& map) override {
    for (;;) {
      NameSeed<FieldName> key;
      auto more = map.next_key_seed(key);
      if (!more) return serial::fail(std::move(more).error());
      if (!*more) return {};
      if (auto r = map.skip_value(); !r) return r;
    }
  }
};
struct VariantsByName final : serial::Visitor {
  [[nodiscard]] std::string expecting() const override { return "enum Colour"; }
  // The name has to be read first, since the access to the payload is the result of reading it.
  // Both variants here are units, so the last step checks that no payload follows.
  serial::Status visit_enum(serial::EnumAccess& data) override {
    NameSeed<VariantName> seed;
    auto access = data.variant_seed(seed);
    if (!access) return serial::fail(std::move(access).error());
    return (*access)->unit_variant();
  }
};
// Takes nothing: every shape is the wrong one.
struct Nothing final : serial::Visitor {
  // With no visit method overridden, the base class answers each shape with an invalid type error
  // that quotes this text.
  [[nodiscard]] std::string expecting() const override { return "nothing"; }
};
struct ShortText final : serial::Visitor {
  [[nodiscard]] std::string expecting() const override { return "at most 3 characters"; }
  serial::Status visit_str(std::string_view v) override {
    // The size decides: "toolong" has 7 and fails, "ok" has 2 and passes. The error is made from
    // the value alone, without a position.
    if (v.size() > 3)
      return serial::fail(serial::Error::invalid_value(serial::Unexpected::string(v), expecting()));
    return {};
  }
};

// Each reader call below gets a visitor that raises its error without knowing where it is in the
// text. The expected positions show that the reader fills in the start of the offending name or
// value, past any blanks and comments before it.
TEST(RonReader, ErrorsAVisitorMakesPointAtTheValueOrName) {
  using Read = std::function<serial::Status(ron::TextReader&)>;
  static constexpr std::string_view S_FIELDS[] = {"a"};
  static constexpr std::string_view COLOURS[] = {"Red", "Green"};
  const Read fields = [](ron::TextReader& r) {
    FieldsByName v;
    return r.read_struct("S", S_FIELDS, v);
  };
  const Read colour = [](ron::TextReader& r) {
    VariantsByName v;
    return r.read_enum("Colour", COLOURS, v);
  };
  const Read nothing = [](ron::TextReader& r) {
    Nothing v;
    return r.read_any(v);
  };
  const Read short_text = [](ron::TextReader& r) {
    ShortText v;
    return r.read_str(v);
  };
  // An empty expected text stands for success. In the second row r#b.c is a raw identifier, which
  // may contain a dot; the message leaves out the r# but the position, 1:8, is where the r stands.
  const std::tuple<std::string_view, Read, std::string_view> cases[] = {
      {"(a: 1,\n  zz: 2)", fields, "2:3: Unexpected field named `zz` in `S`, expected `a` instead"},
      {"(a: 1, r#b.c: 2)", fields, "1:8: Unexpected field named `b.c` in `S`, expected `a` instead"},
      {"  Zed", colour,
       "1:3: Unexpected variant named `Zed` in enum `Colour`, expected either `Red` or `Green` "
       "instead"},
      {"  [1, 2]", nothing, "1:3: invalid type: sequence, expected nothing"},
      {"\n /* c */ (a: 1)", nothing, "2:10: invalid type: map, expected nothing"},
      {"  1.0", nothing, "1:3: invalid type: floating point `1.0`, expected nothing"},
      {"  \"toolong\"", short_text, "1:3: invalid value: string \"toolong\", expected at most 3 characters"},
      {"  \"ok\"", short_text, ""},
  };
  for (const auto& [text, read, expected] : cases) {
    ron::TextReader reader(text);
    auto s = read(reader);
    EXPECT_EQ(s ? std::string() : s.error().to_string(), expected) << text;
  }
  // This is the smallest i128, minus 2 to the power 127. It can be parsed, but it is far outside
  // i64 and the value tree does not take an i128, so the error names that type.
  EXPECT_EQ(
      ron::read_any("-170141183460469231731687303715884105728").error().to_string(),
      "1:1: invalid type: integer `-170141183460469231731687303715884105728` as i128, expected any value");
}

// A word in front of the colon of a record field is a name, whatever it would mean as a value. So
// true, None, inf, NaN and Some all become string keys here, and r#false loses its prefix.
TEST(RonReader, KeywordsAsFieldNamesReadAsTexts) {
  auto v = ron::read_any("(true: 1, None: 2, inf: 3, NaN: 4, r#false: Some(false), Some: inf)");
  ASSERT_TRUE(v) << v.error().to_string();
  const auto* map = v->get<ron::ValueMap>();
  ASSERT_NE(map, nullptr);
  std::vector<std::string> keys;
  for (const auto& [key, value] : *map) {
    const auto* text = key.get<std::string>();
    // A key of another type is recorded under a placeholder, so that the comparison below fails
    // and shows which one it was, where a null pointer would otherwise be dereferenced.
    keys.push_back(text != nullptr ? *text : "not a text");
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"true", "None", "inf", "NaN", "false", "Some"}));
  // Values and the keys of a braced map keep their own meaning.
  EXPECT_EQ((*map)[4].second, ron::Value::some(ron::Value(false)));
  // Inside braces the same word is a value, so the key is the boolean.
  EXPECT_EQ(ron::read_any("{true: None}").value(),
            ron::Value(ron::ValueMap{{ron::Value(true), ron::Value::none()}}));
}

// ---- hostile input ----

constexpr std::string_view SAMPLE =
    "#![enable(implicit_some)]\n"
    "// a scene\n"
    "(\n"
    "    resources: {},\n"
    "    entities: {\n"
    "        4294967295: (\n"
    "            components: {\n"
    "                \"game::Transform\": (translation: (1.0, -2.5e3, 0x1F), tags: [r#\"a\"b\"#, "
    "\"\\u{e9}\"]),\n"
    "                \"game::Name\": Some('n'), /* block /* nested */ */\n"
    "                \"game::Bytes\": b\"\\x01\",\n"
    "            },\n"
    "        ),\n"
    "    },\n"
    ")";

// The last character of the sample is the parenthesis that closes the whole value, so no shorter
// prefix can be complete. The cuts fall in the extension line, comments, escapes, raw strings and
// numbers alike, and each must give an error with both a message and a position.
TEST(RonReaderHostile, EveryTruncationOfASampleFailsCleanly) {
  // If the full sample did not read, the failures below would prove nothing.
  ASSERT_TRUE(ron::read_any(SAMPLE)) << ron::read_any(SAMPLE).error().to_string();
  for (std::size_t n = 0; n < SAMPLE.size(); ++n) {
    const std::string cut(SAMPLE.substr(0, n));
    auto v = ron::read_any(cut);
    ASSERT_FALSE(v) << "prefix of " << n << " bytes read";
    EXPECT_FALSE(v.error().message().empty());
    EXPECT_TRUE(v.error().position().has_value()) << cut;
  }
}

// Each kind of opening is repeated 10,000 times and never closed. The message must be the one
// about recursion and not about the end of the text, which shows that reading stops at the limit
// instead of descending through all of it on the call stack.
TEST(RonReaderHostile, DeepNestingStopsAtTheLimit) {
  for (std::string_view open : {"[", "(", "Some(", "{\"k\":", "(a:", "X("}) {
    std::string text;
    for (int i = 0; i < 10'000; ++i) text += open;
    auto v = ron::read_any(text);
    ASSERT_FALSE(v) << open;
    EXPECT_EQ(v.error().message(), "recursion limit exceeded") << open;
  }
  std::string lists;
  for (int i = 0; i < 10'000; ++i) lists += "[";
  // Here the outer list is read by its type and its elements as free values, so the count has to
  // carry over from one way of reading to the other.
  auto typed = ron::from_text<std::vector<ron::Value>>(lists);
  ASSERT_FALSE(typed);
  EXPECT_EQ(typed.error().message(), "recursion limit exceeded");
  // Exactly at the limit is fine.
  std::string ok(127, '[');
  ok += std::string(127, ']');
  EXPECT_TRUE(ron::read_any(ok));
  // The error points at bracket 129, so the 128 before it were accepted under the default options.
  std::string over(129, '[');
  over += std::string(129, ']');
  EXPECT_EQ(ron::read_any(over).error().to_string(), "1:129: recursion limit exceeded");
}

// With a limit of 1 the outer list uses up the only level, and whatever its element opens is one
// too many. The blanks are there to tell positions apart: in "[ Load (" the name starts at column
// 3 but the parenthesis is at 8, and 8 is expected. An unwrapped newtype has no bracket, so its
// error points at the number, column 32.
TEST(RonReaderHostile, TheLimitPointsAtTheBracketThatOpensOneLevelTooMany) {
  const ron::ReadOptions one{.recursion_limit = 1};
  const std::pair<std::string, std::string> cases[] = {
      {show(ron::from_text<std::vector<Load>>("[ Load (loader: \"\", defs: [])]", one)), "1:8"},
      {show(ron::from_text<std::vector<std::tuple<int, std::string>>>("[ (1, \"a\")]", one)), "1:3"},
      {show(ron::from_text<std::vector<std::array<float, 3>>>("[\n  (1, 2, 3)]", one)), "2:3"},
      {show(ron::from_text<std::vector<Meters>>("[ Meters (2.5)]", one)), "1:10"},
      {show(ron::from_text<std::vector<Meters>>("#![enable(unwrap_newtypes)] [  2.5]", one)), "1:32"},
      {show(ron::from_text<std::vector<std::optional<int>>>("[ Some (1)]", one)), "1:8"},
      {show(ron::from_text<std::vector<Action>>("[ Scale (2.5)]", one)), "1:9"},
      {show(ron::from_text<std::vector<Action>>("[ Pair (1, 2)]", one)), "1:8"},
      {show(ron::from_text<std::vector<Action>>("[ Load (loader: \"\", defs: [])]", one)), "1:8"},
      {show(ron::from_text<std::vector<std::vector<int>>>("[ [1]]", one)), "1:3"},
  };
  // The rows hold only the position, as the rest of the text is the same for all.
  for (const auto& [got, position] : cases)
    EXPECT_EQ(got, "error " + position + ": recursion limit exceeded");
}

TEST(RonReaderHostile, OneDeepErrorIsPlacedOnce) {
  // Blanks before a nesting that fails at its innermost level: the error
  // keeps the position its maker gave it on the way out of every level.
  std::string text(2000, '\n');
  text += "    ";
  text += std::string(127, '[');
  text += "x";
  EXPECT_EQ(ron::read_any(text).error().to_string(), "2001:133: unexpected end of text, expected `,` or `]`");
  // The second defs starts at column 26 of the third line, two lists deep. Load skips unknown
  // fields, but a field it knows may not appear twice.
  auto strict =
      ron::from_text<std::vector<std::vector<Load>>>("[\n [\n  (loader: \"\", defs: [], defs: [])]]");
  EXPECT_EQ(strict.error().to_string(), "3:26: Unexpected duplicate field named `defs` in `Load`");
}

// The option can lower the limit but not raise it past MAX_RECURSION_LIMIT, so a careless setting
// cannot exhaust the stack.
TEST(RonReaderHostile, TheLimitIsCappedWhateverTheOptionsSay) {
  const ron::ReadOptions huge{.recursion_limit = 1'000'000};
  std::string text(5000, '[');
  // Bracket 257 is refused, so 256 levels were open by then, although the options asked for a
  // million.
  EXPECT_EQ(ron::read_any(text, huge).error().to_string(), "1:257: recursion limit exceeded");
  std::string records;
  for (int i = 0; i < 5000; ++i) records += "(a:";
  EXPECT_EQ(ron::read_any(records, huge).error().message(), "recursion limit exceeded");
  // Exactly the maximum, opened and closed again, still reads.
  std::string deepest(ron::MAX_RECURSION_LIMIT, '[');
  deepest += std::string(ron::MAX_RECURSION_LIMIT, ']');
  EXPECT_TRUE(ron::read_any(deepest, huge));
}

// Same idea as the truncation test above, but through typed forms, so the cuts also meet variant
// names, payloads and record fields. The closing bracket of the list is the last character, hence
// each shorter text is incomplete. The second Load has its fields in the other order and uses a
// raw string.
TEST(RonReaderHostile, EveryTruncationOfATypedTextFailsCleanly) {
  constexpr std::string_view TEXT =
      "[Load(loader: \"a\", defs: [1]), Pair(1, 2), Ignore, Scale(2.5), Load(defs: [], loader: r\"b\")]";
  ASSERT_TRUE(ron::from_text<std::vector<Action>>(TEXT));
  for (std::size_t n = 0; n < TEXT.size(); ++n) {
    // The cut is only a view into the longer literal. The reader has to respect its length, since
    // the characters after it are the rest of the text and not a terminator.
    auto v = ron::from_text<std::vector<Action>>(TEXT.substr(0, n));
    ASSERT_FALSE(v) << "prefix of " << n << " bytes read";
    EXPECT_TRUE(v.error().position().has_value()) << TEXT.substr(0, n);
  }
}

// Invalid UTF-8 is reported at the first byte of the bad sequence. The byte pair C0 80 is an
// overlong encoding of zero, and ED A0 80 encodes the surrogate D800; UTF-8 allows neither. Block
// comments nest, so in the fifth row the one closing mark ends the inner comment and the outer
// one, opened at column 5, stays open.
TEST(RonReaderHostile, MalformedText) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"\"a\xff\"", "1:3: invalid UTF-8"},
      {"[1, \xc0\x80]", "1:5: invalid UTF-8"},
      {"\"\xed\xa0\x80\"", "1:2: invalid UTF-8"},
      {"/* never closed", "1:1: unterminated block comment"},
      {"[1, /* /* */ 2]", "1:5: unterminated block comment"},
      {"\"open", "1:1: unterminated string"},
      {"[1, 2", "1:6: unexpected end of text, expected `,` or `]`"},
      {"(a: 1, b 2)", "1:10: expected `:`"},
      {"1e100000000000000000000", "0"},
      {"100000000000000000000000000000000000000000000000", "1:1: integer is too large"},
      {"-1000000000000000000000000000000000000000000000", "1:1: integer is too large"},
      {"#![enable(", "1:11: expected the name of an extension"},
      {"#![allow(x)]", "1:1: expected `#![enable(...)]`"},
      {"@", "1:1: expected a value"},
      {"", "1:1: unexpected end of text, expected a value"},
  };
  for (const auto& [text, expected] : cases) {
    auto v = ron::read_any(text);
    // The text 0 is a marker for rows that must read without error; the value itself is not
    // compared. It is used for the number with a huge exponent, which is accepted, while an
    // integer with too many digits is not.
    if (expected == "0") {
      EXPECT_TRUE(v) << text;
      continue;
    }
    ASSERT_FALSE(v) << text;
    EXPECT_EQ(v.error().to_string(), expected) << text;
  }
}

}  // namespace
