/*
 * Checks the Value tree that parse builds, the Reader's step-by-step calls, and the text the
 * Writer produces. Most writer cases feed their output back through parse, so that writer and
 * reader are held to the same rules. Writer calls form a chain that must mirror the nesting of the
 * document: in an object each value needs a key first, and each container is closed by its own
 * kind of end call. A call out of that order panics.
 */
#include "platform/base/panic.hpp"
#include "platform/json/reader.hpp"
#include "platform/json/value.hpp"
#include "platform/json/writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace value_writer_test {

using namespace platform::json;

TEST(JsonValue, ObjectsKeepOrderAndRepeatedNames) {
  auto result = parse(R"( {"b": 1, "a": [true, null, "x"], "b": {"c": -2.5}} )");
  ASSERT_TRUE(result.has_value()) << to_string(result.error());
  auto object = result->as_object();
  ASSERT_TRUE(object.has_value());
  ASSERT_EQ(object->size(), 3u);
  EXPECT_EQ((*object)[0].name, "b");
  EXPECT_EQ((*object)[1].name, "a");
  EXPECT_EQ((*object)[2].name, "b");
  // Repeated names are neither merged nor refused. count sees both members, while find stops at
  // the first, which is why the lookup below gives 1 and not the inner object.
  EXPECT_EQ(result->count("b"), 2u);
  ASSERT_NE(result->find("b"), nullptr);
  EXPECT_EQ(result->find("b")->as_number()->u, 1u);
  EXPECT_EQ(result->find("missing"), nullptr);
  auto array = result->find("a")->as_array();
  ASSERT_TRUE(array.has_value());
  ASSERT_EQ(array->size(), 3u);
  EXPECT_EQ((*array)[0], Value(true));
  EXPECT_TRUE((*array)[1].is_null());
  EXPECT_EQ((*array)[2], Value("x"));
  // The second b is reachable only by its position in the object, as find returns the first.
  auto inner = (*object)[2].value.find("c")->as_number();
  ASSERT_TRUE(inner.has_value());
  EXPECT_EQ(inner->kind, NumberKind::Float);
  EXPECT_EQ(inner->d, -2.5);
  // Order and repeats survive the writing; the spaces of the input do not.
  EXPECT_EQ(to_text(*result), R"({"b":1,"a":[true,null,"x"],"b":{"c":-2.5}})");
}

TEST(JsonValue, NumbersWithoutTheirTextWriteBackAsTheSameKind) {
  auto result = parse("[5.0,-0,-0.0,1e-400,18446744073709551616,7,-12]");
  ASSERT_TRUE(result.has_value()) << to_string(result.error());
  const std::string text = to_text(*result);
  // The kind has to survive as well as the value: 5.0 keeps its fraction, since a bare 5 would
  // read back as Unsigned. 1e-400 had already become zero on reading, and 18446744073709551616 is
  // a Float, so it comes out in the shortest form that gives the same double.
  EXPECT_EQ(text, "[5.0,-0,-0.0,0.0,1.8446744073709552e19,7,-12]");
  auto again = parse(text);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, *result);
  // Copies are deep and compare equal; the copy outlives its source.
  Value copy;
  {
    // The inner scope destroys the source before the copy is written out below, so a copy that
    // shared its storage would show there.
    Value source = *parse(R"({"k":["s\n",{"x":[1,2]}],"e":""})");
    copy = source;
    EXPECT_EQ(copy, source);
  }
  EXPECT_EQ(to_text(copy), R"({"k":["s\n",{"x":[1,2]}],"e":""})");
}

TEST(JsonReader, StringsAndNamesStayValidUntilTheNextCall) {
  Reader reader(R"({"pl\u0061in":"esc\taped","b":"plain"})");
  ASSERT_TRUE(reader.begin_object().has_value());
  EXPECT_EQ(*reader.next_member(), "plain");
  // Compared at once: a string with escapes has to be decoded somewhere else, and the next call
  // may overwrite it.
  EXPECT_EQ(*reader.read_string(), "esc\taped");
  EXPECT_EQ(*reader.next_member(), "b");
  // Held across the next call on purpose, which works because this string has no escapes.
  const std::string_view plain = *reader.read_string();
  EXPECT_EQ(*reader.next_member(), std::nullopt);
  EXPECT_EQ(plain, "plain");  // a view into the input, not the reader's buffer
}

TEST(JsonReader, PullWalkReportsWhereItStands) {
  Reader reader("{\"n\": 5.0,\n \"s\": \"t\", \"skip\": {\"x\": [1, {}]}, \"end\": false}");
  ASSERT_TRUE(reader.begin_object().has_value());
  EXPECT_EQ(reader.depth(), 1u);
  EXPECT_EQ(*reader.next_member(), "n");
  // Looks at the kind without consuming anything; read_number still finds the value.
  EXPECT_EQ(*reader.peek(), Kind::Number);
  auto n = reader.read_number();
  EXPECT_EQ(n->kind, NumberKind::Float);
  EXPECT_EQ(n->text, "5.0");
  EXPECT_EQ(*reader.next_member(), "s");
  EXPECT_EQ(reader.line(), 2u);
  EXPECT_EQ(reader.column(), 6u);
  EXPECT_EQ(*reader.read_string(), "t");
  EXPECT_EQ(*reader.next_member(), "skip");
  ASSERT_TRUE(reader.skip_value().has_value());
  // Skipping a nested value brings the reader back to the depth it started from.
  EXPECT_EQ(reader.depth(), 1u);
  EXPECT_EQ(*reader.next_member(), "end");
  EXPECT_EQ(*reader.read_bool(), false);
  EXPECT_EQ(*reader.next_member(), std::nullopt);
  // The call that reports no further member also consumes the closing brace, so the reader needs
  // no separate call to leave the object.
  EXPECT_EQ(reader.depth(), 0u);
  EXPECT_TRUE(reader.finish().has_value());
}

TEST(JsonReader, ReadingTheWrongKindFailsAndSpendsTheReader) {
  Reader reader(R"(["a"])");
  ASSERT_TRUE(reader.begin_array().has_value());
  ASSERT_TRUE(*reader.next_element());
  auto number = reader.read_number();
  ASSERT_FALSE(number.has_value());
  EXPECT_EQ(number.error().code, ErrorCode::WrongKind);
  // Points at the start of the value, its opening quote, not past it.
  EXPECT_EQ(number.error().column, 2u);
  // The value is a string, yet this read fails too: after an error the reader cannot be used
  // again, even with the right call.
  EXPECT_FALSE(reader.read_string().has_value());
}

TEST(JsonWriter, WritesCompactText) {
  Writer writer;
  // The chain never mentions commas or colons; the writer puts them in from its own record of what
  // is open and whether something came before.
  writer.begin_object()
      .key("type")
      .string("hello")
      .key("n")
      .unsigned_integer(18446744073709551615ull)
      .key("list")
      .begin_array()
      .signed_integer(-7)
      .null()
      .boolean(true)
      .begin_object()
      .end_object()
      .begin_array()
      .end_array()
      .end_array()
      .key("yaw")
      .float32(1.5f)
      .end_object();
  EXPECT_EQ(writer.text(),
            R"({"type":"hello","n":18446744073709551615,"list":[-7,null,true,{},[]],"yaw":1.5})");
}

TEST(JsonWriter, RawTextGoesInAsGivenWithTheSeparators) {
  Writer writer;
  // The text is not reformatted, so its inner spaces stay. It still counts as one value: the comma
  // before " true" comes from the writer, the space after that comma from the text.
  writer.begin_object().key("a").raw("{ \"k\" : [1, 2] }").key("b").begin_array().raw("7").raw(" true").end_array();
  writer.end_object();
  EXPECT_EQ(writer.text(), R"({"a":{ "k" : [1, 2] },"b":[7, true]})");
}

TEST(JsonWriter, UnbalancedUsePanics) {
  using platform::base::Panic;
  // Each line uses a fresh temporary Writer, so no panic can stem from the state an earlier one
  // left behind. The first three end a container that is not open or is of the other kind.
  EXPECT_THROW(Writer().end_object(), Panic);
  EXPECT_THROW(Writer().begin_array().end_object(), Panic);
  EXPECT_THROW(Writer().begin_object().end_array(), Panic);
  // A key is valid only directly inside an object, so both the top level and an array refuse it.
  EXPECT_THROW(Writer().key("a"), Panic);
  EXPECT_THROW(Writer().begin_array().key("a"), Panic);
  // The opposite case: inside an object a value needs a key first.
  EXPECT_THROW(Writer().begin_object().null(), Panic);
  // A key must be followed by its value, so neither a second key nor the end of the object may
  // come next.
  EXPECT_THROW(Writer().begin_object().key("a").key("b"), Panic);
  EXPECT_THROW(Writer().begin_object().key("a").end_object(), Panic);
}

TEST(JsonWriter, EscapesWhatMustBeEscaped) {
  const struct {
    std::string in;
    const char* out;
  } cases[] = {
      {"plain", R"("plain")"},
      {"q\"b\\s/", R"("q\"b\\s/")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\0\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\""},
      {"\xC3\xA9\xF0\x9F\x98\x80", "\"\xC3\xA9\xF0\x9F\x98\x80\""},
  };
  for (const auto& c : cases) {
    std::string out;
    write_string(out, c.in);
    EXPECT_EQ(out, c.out);
    auto back = parse(out);
    ASSERT_TRUE(back.has_value()) << out;
    EXPECT_EQ(*back->as_string(), c.in);
  }
}

TEST(JsonWriter, ReplacesEachIllFormedPartOfAStringWithOneReplacementCharacter) {
  // A pointer, so the table wraps it in std::string wherever + has to join text.
  constexpr const char* R = "\xEF\xBF\xBD";  // U+FFFD
  // Bytes that begin a valid sequence but stop short share one replacement, so E2 82 gives one. A
  // byte that cannot go on from the one before starts a new part: E0 does not accept 80, so E0 80
  // AF gives three.
  const struct {
    std::string in;
    std::string out;  // between the quotes
  } cases[] = {
      {"caf\xE9", std::string("caf") + R},                  // Latin-1
      {"\xE9t\xE9", std::string(R) + "t" + R},
      {"a\x80" "b", std::string("a") + R + "b"},            // lone continuation byte
      {"\xFF\xFE", std::string(R) + R},
      {"\xC0\xAF", std::string(R) + R},                     // overlong: no lead byte takes them
      {"\xE0\x80\xAF", std::string(R) + R + R},
      {"\xED\xA0\x80", std::string(R) + R + R},             // an encoded surrogate
      {"\xF4\x90\x80\x80", std::string(R) + R + R + R},     // above U+10FFFF
      {"\xE2\x82", R},                                      // a cut sequence is one part
      {"\xF0\x9F\x98" "x", std::string(R) + "x"},
      {"\xF0\x9F\x98\"\xC3", std::string(R) + "\\\"" + R},  // beside an escape, and at the end
      {"\xC3\xA9\xF4\x8F\xBF\xBF", "\xC3\xA9\xF4\x8F\xBF\xBF"},  // well formed: kept
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.in));
    const std::string quoted = "\"" + c.out + "\"";
    std::string out;
    write_string(out, c.in);
    EXPECT_EQ(out, quoted);
    // Names are written the same way, and the text reads back.
    Writer writer;
    writer.begin_object().key(c.in).string(c.in).end_object();
    EXPECT_EQ(writer.text(), "{" + quoted + ":" + quoted + "}");
    // The reader refuses ill-formed UTF-8, so a successful parse shows that the output is well
    // formed throughout.
    auto back = parse(writer.text());
    ASSERT_TRUE(back.has_value()) << to_string(back.error());
  }
}

TEST(JsonWriter, FloatsInShortestRoundTripFormAndNullWhenNotFinite) {
  // JSON has no spelling for NaN or infinity, hence null. Very large and very small values switch
  // to an exponent: 1e15 is written out in full and 1e16 is not, while 1.5e-5 is written out and
  // 1e-7 is not.
  const struct {
    double d;
    const char* out;
  } doubles[] = {
      {0.1, "0.1"},
      {-2.5, "-2.5"},
      {1e16, "1e16"},
      {1e15, "1000000000000000.0"},
      {1e-7, "1e-7"},
      {1.5e-5, "0.000015"},
      {5.0, "5.0"},
      {-0.0, "-0.0"},
      {0.0, "0.0"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : doubles) {
    Writer writer;
    writer.float64(c.d);
    EXPECT_EQ(writer.text(), c.out) << c.d;
  }
  // Floats need digits of their own: 0.1f widened to double would print as 0.10000000149011612.
  // The switch to an exponent also comes earlier, between 1e12 and 1e13.
  const struct {
    float f;
    const char* out;
  } floats[] = {
      {0.1f, "0.1"},
      {1.5f, "1.5"},
      {16777216.0f, "16777216.0"},
      {3.4028235e38f, "3.4028235e38"},
      {1e13f, "1e13"},
      {1e12f, "1000000000000.0"},
      {12.34f, "12.34"},
      {-0.25f, "-0.25"},
      {0.001234f, "0.001234"},
      {1e-5f, "0.00001"},
      {1e-6f, "0.000001"},
      {1e-7f, "1e-7"},
      {1.5e20f, "1.5e20"},
      {1e-45f, "1e-45"},
      {std::numeric_limits<float>::quiet_NaN(), "null"},
      {-std::numeric_limits<float>::infinity(), "null"},
  };
  for (const auto& c : floats) {
    Writer writer;
    writer.float32(c.f);
    EXPECT_EQ(writer.text(), c.out) << c.f;
  }
  // Written doubles read back to the same value.
  for (double d : {0.1, 1.0 / 3.0, 6.02214076e23, 4.9e-324, 1.7976931348623157e308}) {
    Writer writer;
    writer.float64(d);
    auto back = parse(writer.text());
    ASSERT_TRUE(back.has_value()) << writer.text();
    // Exact equality, so the text must hold enough digits for any double here, from 1.0 / 3.0 to
    // the smallest and largest magnitudes.
    EXPECT_EQ(back->as_number()->d, d);
  }
}

}  // namespace value_writer_test
