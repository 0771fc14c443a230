/*
 * Pins down which texts the JSON reader accepts and, for the rest, the exact message, line and
 * column it reports. Tables of malformed input go through expect_syntax_error, which demands one
 * and the same error from parse, which builds a Value, and from a Reader that only skips. Other
 * tests drive a Reader by hand in document order: begin a container, ask for the next member or
 * element, consume its value, then call finish. Prefix and random-input tests check properties
 * that must hold for whole families of text rather than for single examples.
 */
#include "platform/json/reader.hpp"
#include "platform/json/value.hpp"
#include "platform/json/writer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <platform/base/concat.hpp>
#include <random>
#include <string>

namespace reader_test {

using namespace platform::json;

// One malformed text and the error it must give. The text is a std::string, not a pointer, so that
// it can contain NUL bytes and be put together at run time.
struct SyntaxCase {
  std::string text;
  const char* message;
  std::size_t line;
  // Counts bytes, not characters, from 1: a two-byte UTF-8 character moves the column by two.
  std::size_t column;
};

// Column of the offending character; past the last character at the end.
const SyntaxCase SYNTAX_CASES[] = {
    {"", "EOF while parsing a value", 1, 1},
    {"   ", "EOF while parsing a value", 1, 4},
    {"[", "EOF while parsing a list", 1, 2},
    {"[1", "EOF while parsing a list", 1, 3},
    {"[1,", "EOF while parsing a value", 1, 4},
    {"{", "EOF while parsing an object", 1, 2},
    {R"({"a")", "EOF while parsing an object", 1, 5},
    {R"({"a":)", "EOF while parsing a value", 1, 6},
    {R"({"a":1)", "EOF while parsing an object", 1, 7},
    {R"({"a":1,)", "EOF while parsing an object", 1, 8},
    {R"("abc)", "EOF while parsing a string", 1, 5},
    {R"("\u00)", "EOF while parsing a string", 1, 6},
    {"tru", "EOF while parsing a value", 1, 4},
    {"-", "EOF while parsing a value", 1, 2},
    {"1e+", "EOF while parsing a value", 1, 4},
    {R"({"a" 1})", "expected `:`", 1, 6},
    {"{\n\"a\" 1}", "expected `:`", 2, 5},
    {"[1 2]", "expected `,` or `]`", 1, 4},
    {"[01]", "expected `,` or `]`", 1, 3},
    {R"({"a":1 "b":2})", "expected `,` or `}`", 1, 8},
    {"trux", "expected ident", 1, 4},
    {"nul1", "expected ident", 1, 4},
    {"falsy", "expected ident", 1, 5},
    {"x", "expected value", 1, 1},
    {"[,1]", "expected value", 1, 2},
    {"[1,+1]", "expected value", 1, 4},
    {R"("\x")", "invalid escape", 1, 3},
    {R"("\U0041")", "invalid escape", 1, 3},
    {"-a", "invalid number", 1, 2},
    {"1.e5", "invalid number", 1, 3},
    {"1ex", "invalid number", 1, 3},
    {"1e400", "number out of range", 1, 1},
    {"[-1e400]", "number out of range", 1, 2},
    {R"("\udc00")", "invalid unicode code point", 1, 7},
    {R"("\ud800\u0041")", "invalid unicode code point", 1, 13},
    {R"("\ud800\ud800")", "invalid unicode code point", 1, 13},
    {R"("\ud800x")", "lone leading surrogate in hex escape", 1, 8},
    {R"("\ud800\n")", "lone leading surrogate in hex escape", 1, 9},
    {R"("\u12")", "unexpected end of hex escape", 1, 6},
    {R"("\u00g0")", "unexpected end of hex escape", 1, 6},
    {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string", 1, 3},
    {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string", 1, 3},
    {"{1:2}", "key must be a string", 1, 2},
    {R"({"a":1,})", "trailing comma", 1, 8},
    {"[1,]", "trailing comma", 1, 4},
    {"[1, ]", "trailing comma", 1, 5},
    {"{} {}", "trailing characters", 1, 4},
    {"01", "trailing characters", 1, 2},
    {"[1]\n  x", "trailing characters", 2, 3},
};

// Checks a case along both routes through the reader. A failed ASSERT here returns from this
// helper only, so the caller's loop still goes on to its next case.
void expect_syntax_error(const SyntaxCase& c) {
  auto result = parse(c.text);
  // Has to stop the helper on failure, because error() below is meaningful only when parse has
  // failed.
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, c.message);
  EXPECT_EQ(result.error().line, c.line);
  EXPECT_EQ(result.error().column, c.column);
  // Skipping meets the same fault at the same place.
  Reader reader(c.text);
  // Consumes a single value and looks no further. For "01" it succeeds on the 0, and the leftover
  // 1 is reported by finish() at column 2.
  auto skipped = reader.skip_value();
  // A fault inside the value comes from the skip, one after it from finish(). Both arms of the
  // conditional need one type, so the skip's error is wrapped again as Expected<void, Error>.
  auto finished =
      skipped ? reader.finish()
              : platform::base::Expected<void, Error>(platform::base::Unexpected<Error>(skipped.error()));
  ASSERT_FALSE(finished.has_value());
  EXPECT_EQ(finished.error(), result.error());
}

TEST(JsonReader, SyntaxErrorsCarryTheirTextAndPosition) {
  for (const SyntaxCase& c : SYNTAX_CASES) {
    // The assertions sit in the shared helper, so without this trace a failure would not show
    // which table entry caused it.
    SCOPED_TRACE(c.text);
    expect_syntax_error(c);
  }
}

// A byte sequence that must be refused inside a string. The opening quote is column 1, so the
// first of the bytes is column 2: E2 82 takes columns 2 and 3, and the closing quote that cuts it
// short is the fault at 4.
struct Utf8Case {
  std::string bytes;   // inside a string, between ASCII text
  std::size_t column;  // of the fault in the text "bytes"
};

// The fault is at the first byte that cannot be accepted: the byte itself when
// it cannot begin a sequence, else the first one that cannot continue it.
const Utf8Case ILL_FORMED_UTF8[] = {
    {"\x80", 2},                      // lone continuation bytes
    {"\xBF\x80", 2},
    {"a\xC3\xA9\xA9", 5},              // one continuation too many
    {"\xC0\xAF", 2},                  // overlong: C0 and C1 never begin a sequence
    {"\xC1\xBF", 2},
    {"\xE0\x80\xAF", 3},              // overlong three- and four-byte forms
    {"\xE0\x9F\xBF", 3},
    {"\xF0\x8F\xBF\xBF", 3},
    {"\xFE", 2},                      // never in UTF-8
    {"\xFF", 2},
    {"\xED\xA0\x80", 3},              // encoded surrogates
    {"\xED\xBF\xBF", 3},
    {"\xF4\x90\x80\x80", 3},          // above U+10FFFF
    {"\xF5\x80\x80\x80", 2},
    {"\xF8\x88\x80\x80\x80", 2},
    {"\xC3", 3},                      // cut short by the closing quote
    {"\xE2\x82", 4},
    {"\xF0\x9F\x98", 5},
    {"\xE2\x82x", 4},                 // ... by another character
    {"\xC3\\n", 3},                   // ... by an escape
    {"\xC3\x01", 3},                  // ... by a control character
    {"\xF0\x9F\xF0\x9F\x98\x80", 4},  // ... by the lead byte of another sequence
    {"caf\xE9", 6},                   // Latin-1 text
    {"\xE9t\xE9", 3},
    {"\xA9 2024", 2},
};

TEST(JsonReader, IllFormedUtf8InStringsAndNamesFailsAtTheFirstBadByte) {
  for (const Utf8Case& c : ILL_FORMED_UTF8) {
    // PrintToString escapes the bytes, which keeps the ill-formed text readable in the test log.
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    const char* message = "invalid unicode code point";
    expect_syntax_error({"\"" + c.bytes + "\"", message, 1, c.column});
    // Past an ASCII run long enough for the word-wide scan, and after an escape.
    expect_syntax_error({"\"0123456789abcdef" + c.bytes + "\"", message, 1, c.column + 16});
    // Columns follow the source text, not the decoded string: the escape is one tab in the value
    // but two bytes here, hence the shift of 2.
    expect_syntax_error({"\"\\t" + c.bytes + "\"", message, 1, c.column + 2});
    // In a member name, on a later line, and in a name that holds an escape.
    expect_syntax_error({"{\"a\": 1,\n \"" + c.bytes + "\": 2}", message, 2, c.column + 1});
    // Nine bytes come before the tested ones, namely the bracket, the brace, the quote and the
    // six-byte escape. The table's column already allows for one quote, which leaves a shift of 8.
    expect_syntax_error({"[{\"\\u0041" + c.bytes + "\": 0}]", message, 1, c.column + 8});
  }
  // The input ends inside a sequence: the fault is just past the last byte.
  const SyntaxCase truncated[] = {
      {"\"\xC3", "invalid unicode code point", 1, 3},
      {"[\"ab\xE2\x82", "invalid unicode code point", 1, 7},
      {"{\"\xF0\x9F\x98", "invalid unicode code point", 1, 6},
      {"\"\\n\xF0", "invalid unicode code point", 1, 5},
      {"\"\xFF", "invalid unicode code point", 1, 2},
  };
  // A cut sequence is reported as a bad code point, not as the end of the input. The last entry
  // differs from the others: FF cannot begin a sequence, so the fault is that byte itself at
  // column 2, not the end of the text at column 3.
  for (const SyntaxCase& c : truncated) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    expect_syntax_error(c);
  }
}

// The texts sit on the edges of the ranges that the table of ill-formed sequences probes from the
// other side, so a bound that is off by one fails in one of the two tests.
TEST(JsonReader, WellFormedUtf8IsReadAndWrittenBackUnchanged) {
  const std::string texts[] = {
      "\xC2\x80",                          // U+0080, the first two-byte form
      "\xDF\xBF",                          // U+07FF
      "\xE0\xA0\x80",                      // U+0800, the first three-byte form
      "\xED\x9F\xBF\xEE\x80\x80",          // U+D7FF and U+E000 around the surrogates
      "\xEF\xBB\xBF",                      // U+FEFF inside a string is only a character
      "\xEF\xBF\xBF",                      // U+FFFF
      "\xF0\x90\x80\x80",                  // U+10000, the first four-byte form
      "\xF4\x8F\xBF\xBF",                  // U+10FFFF, the last code point
      "gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xE6\xB8\xAF \xF0\x9F\x98\x80",  // mixed
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(testing::PrintToString(text));
    // As a name, a value, after a long ASCII run and after an escape.
    const std::string document =
        "{\"" + text + "\":[\"" + text + "\",\"0123456789abcdef" + text + "\",\"\\t" + text + "\"]}";
    auto result = parse(document);
    ASSERT_TRUE(result.has_value()) << to_string(result.error());
    // Valid only after the ASSERT above; the reference points into the tree held by result, which
    // lives to the end of the loop body.
    const Member& member = (*result->as_object())[0];
    EXPECT_EQ(member.name, text);
    const auto& elements = *member.value.as_array();
    EXPECT_EQ(*elements[0].as_string(), text);
    EXPECT_EQ(*elements[1].as_string(), "0123456789abcdef" + text);
    // The document holds a backslash and a t; the value must hold a real tab.
    EXPECT_EQ(*elements[2].as_string(), "\t" + text);
    // Byte equality works only because the document is built in the writer's own form: no spaces,
    // the tab as a short escape, and non-ASCII characters left unescaped.
    EXPECT_EQ(to_text(*result), document);
    // The skipping route checks UTF-8 too, so it must accept whatever parse accepts.
    Reader reader(document);
    EXPECT_TRUE(reader.skip_value().has_value());
  }
}

TEST(JsonReader, TextThatIsNotUtf8AtAllStaysRejected) {
  // The mark is not skipped as whitespace. Its first byte cannot begin a value, so the error is at
  // column 1. Inside a string the same three bytes are accepted.
  expect_syntax_error({"\xEF\xBB\xBF{}", "expected value", 1, 1});         // UTF-8 byte-order mark
  // The length is passed explicitly because the literal contains NUL bytes, at which a conversion
  // from const char* would stop.
  expect_syntax_error({std::string("\xFF\xFE[\0]\0", 6), "expected value", 1, 1});  // UTF-16LE, marked
  // The bracket is a valid start here, so the error moves to the NUL at column 2, where the first
  // element is expected.
  expect_syntax_error({std::string("[\0]\0", 4), "expected value", 1, 2});  // UTF-16LE
  expect_syntax_error({std::string("\0[\0]", 4), "expected value", 1, 1});  // UTF-16BE
  // Once the quote has opened a string, the NUL counts as a control character, not as a missing
  // value.
  expect_syntax_error({std::string("\"\0a\0\"", 5),
                       "control character (\\u0000-\\u001F) found while parsing a string", 1, 2});
}

// The message field holds the bare text; only to_string adds the position to it.
TEST(JsonReader, ErrorTextGetsThePositionSuffix) {
  auto result = parse("[1]\n  x");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().code, ErrorCode::TrailingCharacters);
  EXPECT_EQ(to_string(result.error()), "trailing characters at line 2 column 3");
}

TEST(JsonReader, TrailingWhitespaceIsAccepted) {
  // The last text also has whitespace in front of the value.
  for (const char* text : {"{} ", "{}\n", "{}\r\n\t ", " \n[1] "}) {
    EXPECT_TRUE(parse(text).has_value()) << text;
  }
}

TEST(JsonReader, StringEscapesAndSurrogatePairs) {
  // The raw literal passes the backslashes on to the parser. The pair d83d, de00 combines as
  // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which is F0 9F 98 80 in UTF-8. Hex digits are taken
  // in either case, as in 00e9 and 20AC.
  auto result = parse(R"("\"\\\/\b\f\n\r\t\u0041\u00e9\u20AC\ud83d\ude00 plain é")");
  ASSERT_TRUE(result.has_value()) << to_string(result.error());
  ASSERT_TRUE(result->as_string().has_value());
  EXPECT_EQ(*result->as_string(), "\"\\/\b\f\n\r\tA\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 plain \xC3\xA9");
  // A NUL is refused as a raw byte but allowed as an escape. The expected string needs its length
  // of 3, or it would end after the a.
  auto nul = parse(R"("a\u0000b")");
  ASSERT_TRUE(nul.has_value());
  EXPECT_EQ(*nul->as_string(), std::string("a\0b", 3));
}

// Runs of 0 to 23 bytes put the byte that ends the scan at each position of an eight-byte word, in
// the first word and in later ones, so neither a wide step nor a bytewise remainder may overlook
// it.
TEST(JsonReader, StopBytesAreFoundAtEveryOffsetOfALongString) {
  for (std::size_t k = 0; k < 24; ++k) {
    SCOPED_TRACE(k);
    const std::string run(k, 'a');
    // The run is joined at run time. Written into the literal, an a directly after \x1f would be
    // read as one more hex digit.
    auto control = parse("\"" + run + "\x1f" + run + "\"");
    ASSERT_FALSE(control.has_value());
    EXPECT_EQ(control.error().code, ErrorCode::ControlCharacterInString);
    // The quote is column 1 and the run fills columns 2 to k + 1; with k = 3 the control byte is
    // at column 5.
    EXPECT_EQ(control.error().column, k + 2);
    auto escaped = parse("\"" + run + "\\n" + run + "\"");
    ASSERT_TRUE(escaped.has_value());
    EXPECT_EQ(*escaped->as_string(), run + "\n" + run);
    // Bytes that must not stop the scan: 7F lies above the refused control range, and C3 A9 is a
    // complete sequence.
    auto plain = parse("\"" + run + "\x7f\xc3\xa9" + run + "\"");
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(*plain->as_string(), run + "\x7f\xc3\xa9" + run);
    // With no closing quote, the scan has to stop at the end of the input.
    auto open = parse("\"" + run + run);
    ASSERT_FALSE(open.has_value());
    EXPECT_EQ(open.error().code, ErrorCode::EofWhileParsingString);
    auto wide = parse("\"" + run + "\xF0\x9F\x98\x80" + run + "\"");
    ASSERT_TRUE(wide.has_value());
    EXPECT_EQ(*wide->as_string(), run + "\xF0\x9F\x98\x80" + run);
    auto cut = parse("\"" + run + "\xF0\x9F\x98" + run + "\"");
    ASSERT_FALSE(cut.has_value());
    EXPECT_EQ(cut.error().code, ErrorCode::InvalidUnicodeCodePoint);
    // The three bytes of the cut sequence take columns k + 2 to k + 4. The fault is the byte after
    // them: an a from the run, or the closing quote when k is 0.
    EXPECT_EQ(cut.error().column, k + 5);
  }
}

// A number's text with the kind and double it must give. The text is also compared with what the
// reader hands back.
struct NumberCase {
  const char* text;
  NumberKind kind;
  double d;
};

// The kind follows the spelling and the size. A plain integer is Unsigned while it fits 64 bits,
// and one with a minus is Negative while it fits int64_t. One step past either limit, or any
// fraction or exponent, makes it Float. So -0 is Negative, while -0.0 is Float.
TEST(JsonReader, NumbersKeepTextKindAndValue) {
  // Too small a number becomes a zero that keeps its sign, whereas too large a one is an error, as
  // 1e400 is in the syntax table. The last entry gives 1e4 only if its long run of digits and its
  // negative exponent are weighed together.
  const NumberCase cases[] = {
      {"0", NumberKind::Unsigned, 0.0},
      {"7", NumberKind::Unsigned, 7.0},
      {"18446744073709551615", NumberKind::Unsigned, 18446744073709551615.0},
      {"18446744073709551616", NumberKind::Float, 18446744073709551616.0},
      {"-1", NumberKind::Negative, -1.0},
      {"-9223372036854775808", NumberKind::Negative, -9223372036854775808.0},
      {"-9223372036854775809", NumberKind::Float, -9223372036854775809.0},
      {"-0", NumberKind::Negative, -0.0},
      {"5.0", NumberKind::Float, 5.0},
      {"-0.0", NumberKind::Float, -0.0},
      {"1e2", NumberKind::Float, 100.0},
      {"1E-2", NumberKind::Float, 0.01},
      {"-1.5e+3", NumberKind::Float, -1500.0},
      {"1.7976931348623157e308", NumberKind::Float, 1.7976931348623157e308},
      {"4.9e-324", NumberKind::Float, 4.9e-324},
      {"1e-400", NumberKind::Float, 0.0},
      {"-1e-400", NumberKind::Float, -0.0},
      {"0.00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000000000000000000000000000000000000000000000000000000000000000000000000000000000001",
       NumberKind::Float, 0.0},
      {"100000000000000000000000000000000000000000000000000000000000000000000000000e-70", NumberKind::Float,
       1e4},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.text);
    Reader reader(c.text);
    auto number = reader.read_number();
    ASSERT_TRUE(number.has_value()) << to_string(number.error());
    // Shows that read_number took the whole text and left no digits behind.
    EXPECT_TRUE(reader.finish().has_value());
    EXPECT_EQ(number->text, c.text);
    EXPECT_EQ(number->kind, c.kind);
    EXPECT_EQ(number->d, c.d);
    // Needed beside the comparison above, because -0.0 == 0.0 is true and would hide a lost sign.
    EXPECT_EQ(std::signbit(number->d), std::signbit(c.d));
  }
  // The integer fields are checked at their limits because d cannot show a lost digit there: as a
  // double, 18446744073709551615 rounds to 18446744073709551616.
  Reader reader("[18446744073709551615,-9223372036854775808]");
  ASSERT_TRUE(reader.begin_array().has_value());
  // The star takes the flag out of the result: true means that an element follows and must now be
  // read.
  ASSERT_TRUE(*reader.next_element());
  EXPECT_EQ(reader.read_number()->u, std::numeric_limits<std::uint64_t>::max());
  ASSERT_TRUE(*reader.next_element());
  EXPECT_EQ(reader.read_number()->i, std::numeric_limits<std::int64_t>::min());
}

TEST(JsonReader, ShortDecimalsReadAsTheNearestDouble) {
  // A fixed seed keeps the engine's sequence the same from run to run.
  std::mt19937_64 rng(5);
  std::uniform_int_distribution<int> digit_count(1, 17);
  std::uniform_int_distribution<int> exponent(-30, 30);
  std::uniform_int_distribution<int> point(0, 17);
  for (int round = 0; round < 20000; ++round) {
    std::string text = round % 2 == 0 ? "" : "-";
    const int n = digit_count(rng);
    // The first digit is 1 to 9, since the reader refuses a leading zero before further digits.
    std::string digits = std::to_string(rng() % 9 + 1);
    for (int i = 1; i < n; ++i) digits += static_cast<char>('0' + rng() % 10);
    // Places the decimal point. For the digits 1234, 0 gives 0.1234, 2 gives 12.34, and 4 or more
    // gives 1234.0, so there is always a digit on both sides of the point.
    const int at = std::min(point(rng), n);
    text += at == 0   ? "0." + digits
            : at == n ? digits + ".0"
                      : digits.substr(0, at) + "." + digits.substr(at);
    // The sign depends on round % 2 and the exponent on round % 3, so every six rounds cover each
    // combination of the two.
    if (round % 3 != 0) text += platform::base::concat("e", std::to_string(exponent(rng)));
    SCOPED_TRACE(text);
    Reader reader(text);
    auto number = reader.read_number();
    ASSERT_TRUE(number.has_value());
    // Compared exactly, with no tolerance: a result one step away from the nearest double fails.
    // strtod expects the point as decimal separator, as in the default "C" locale.
    EXPECT_EQ(number->d, std::strtod(text.c_str(), nullptr));
  }
}

// Wraps the number 1 in depth containers; nested(2, true) gives {"a":{"a":1}}. The number itself
// adds no level.
std::string nested(std::size_t depth, bool objects) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += objects ? R"({"a":)" : "[";
  text += "1";
  for (std::size_t i = 0; i < depth; ++i) text += objects ? "}" : "]";
  return text;
}

TEST(JsonReader, NestingLimitCountsTheOutermostValueAsLevelOne) {
  for (bool objects : {false, true}) {
    SCOPED_TRACE(objects ? "objects" : "arrays");
    EXPECT_TRUE(parse(nested(127, objects)).has_value());
    auto deep = parse(nested(128, objects));
    ASSERT_FALSE(deep.has_value());
    EXPECT_EQ(deep.error().message, "recursion limit exceeded");
    // The error is at the bracket that opens level 128. Each object level before it takes the five
    // bytes {"a": so that brace is at 127 * 5 + 1 = 636; an array level takes one byte, which
    // gives 128.
    EXPECT_EQ(deep.error().column, objects ? 127 * 5 + 1 : 128);
  }
  // Inside a member the caller would ignore, and while skipping it.
  const std::string text = R"({"type":"x","extra":)" + nested(127, false) + "}";
  // The outer object is level 1, so 127 arrays inside it reach level 128, although on their own
  // they are accepted.
  EXPECT_FALSE(parse(text).has_value());
  Reader reader(text);
  ASSERT_TRUE(reader.begin_object().has_value());
  ASSERT_EQ(*reader.next_member(), "type");
  ASSERT_TRUE(reader.skip_value().has_value());
  ASSERT_EQ(*reader.next_member(), "extra");
  // Skipping counts on from the reader's current depth and does not start again at zero.
  auto skipped = reader.skip_value();
  ASSERT_FALSE(skipped.has_value());
  EXPECT_EQ(skipped.error().code, ErrorCode::RecursionLimitExceeded);

  ReaderOptions shallow;
  // The limit is the deepest level still accepted: two nested arrays pass and a third fails.
  shallow.max_depth = 2;
  EXPECT_TRUE(parse("[[1]]", shallow).has_value());
  EXPECT_FALSE(parse("[[[1]]]", shallow).has_value());
}

TEST(JsonReader, VeryDeepInputFailsWithoutExhaustingTheStack) {
  // None of the brackets is closed, so an error for the depth and not for the end of the input
  // shows that reading stopped at the limit.
  const std::string text(1'000'000, '[');
  auto result = parse(text);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().code, ErrorCode::RecursionLimitExceeded);
  Reader reader(text);
  EXPECT_FALSE(reader.skip_value().has_value());
}

// The outer brace closes only with the last byte, so no shorter prefix can be a complete document.
TEST(JsonReader, EveryPrefixOfADocumentFailsAtTheEnd) {
  const std::string doc =
      R"({"a":[1,-2.5e3,true,false,null,"s\u00e9\ud83d\ude00\n"],"b":{"c":{},"d":[]}, "e" : 0})";
  // The full text must be valid first; otherwise a fault in it could pass for the effect of the
  // cut.
  ASSERT_TRUE(parse(doc).has_value());
  for (std::size_t n = 0; n < doc.size(); ++n) {
    const std::string prefix = doc.substr(0, n);
    SCOPED_TRACE(prefix);
    auto result = parse(prefix);
    ASSERT_FALSE(result.has_value());
    const ErrorCode code = result.error().code;
    // Which code appears depends on what was open at the cut. A cut between the two halves of the
    // surrogate pair must also count as an unfinished string, not as a lone surrogate.
    EXPECT_TRUE(code == ErrorCode::EofWhileParsingValue || code == ErrorCode::EofWhileParsingList ||
                code == ErrorCode::EofWhileParsingObject || code == ErrorCode::EofWhileParsingString)
        << result.error().message;
    EXPECT_EQ(result.error().line, 1u);
    EXPECT_EQ(result.error().column, n + 1);
  }
}

TEST(JsonReader, RandomInputNeverCrashesAndRoundTripsWhenValid) {
  std::mt19937 rng(20261216);
  // Made mostly of JSON's own characters so that some texts come out valid. C3 and A9 are picked
  // separately, which also yields broken UTF-8 sequences.
  const std::string alphabet = "{}[],:\"\\/ 0123456789-+.eEtrufalsnbu\n\t\x01\x7f\xc3\xa9";
  std::uniform_int_distribution<std::size_t> length(0, 48);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  // Draws int and casts later, because the standard does not allow this distribution to be used
  // with character types.
  std::uniform_int_distribution<int> byte(0, 255);
  int valid = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const std::size_t n = length(rng);
    for (std::size_t i = 0; i < n; ++i) {
      // Every fourth round uses arbitrary bytes, the others the alphabet.
      text.push_back(round % 4 == 0 ? static_cast<char>(byte(rng)) : alphabet[pick(rng)]);
    }
    auto result = parse(text);
    if (result.has_value()) {
      ++valid;
      auto again = parse(to_text(*result));
      ASSERT_TRUE(again.has_value()) << text;
      // Compares values, not text, because writing drops spaces and may spell a number
      // differently.
      EXPECT_EQ(*again, *result) << text;
    } else {
      EXPECT_GE(result.error().line, 1u);
      // No column can lie further than one past the end, even when the whole text is on one line.
      EXPECT_LE(result.error().column, text.size() + 1);
    }
  }
  // Without this the test could pass with no text ever reaching the round-trip branch.
  EXPECT_GT(valid, 0);
}

// close_to(n) reads on until only n containers are open, so a caller may leave a value half read
// and go on after it.
TEST(JsonReader, CloseToConsumesTheRestOfOpenContainers) {
  Reader reader(R"({"a": [1, {"b": [2, 3]}, 4], "c": 5} )");
  ASSERT_TRUE(reader.begin_object());
  auto name = reader.next_member();
  // There are two layers: the result says whether reading succeeded, and the optional inside it is
  // empty once the object has ended.
  ASSERT_TRUE(name && *name == std::optional<std::string_view>("a"));
  // A byte offset from 0, just past the name's closing quote: {"a" is four bytes long.
  EXPECT_EQ(reader.name_end(), 4u);
  ASSERT_TRUE(reader.begin_array());
  ASSERT_TRUE(reader.next_element());
  ASSERT_TRUE(reader.read_number());
  ASSERT_TRUE(reader.next_element());
  ASSERT_TRUE(reader.begin_object());
  EXPECT_EQ(reader.depth(), 3u);
  // Goes from depth 3 to 1. It passes over the unread member b, the 4 and the end of the array,
  // and leaves the outer object ready for its next member.
  ASSERT_TRUE(reader.close_to(1));
  name = reader.next_member();
  ASSERT_TRUE(name && *name == std::optional<std::string_view>("c"));
  ASSERT_TRUE(reader.read_number());
  // Depth 0 closes the outermost object as well; finish() then has only the trailing space to
  // pass.
  ASSERT_TRUE(reader.close_to(0));
  EXPECT_TRUE(reader.finish());

  // A syntax fault in the part that is skipped is still found.
  Reader broken(R"({"a": [1, 2 3]})");
  ASSERT_TRUE(broken.begin_object());
  ASSERT_TRUE(broken.next_member());
  ASSERT_TRUE(broken.begin_array());
  // No element has been read yet, so the missing comma between 2 and 3 can only be found by the
  // skipping itself.
  auto closed = broken.close_to(0);
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().code, ErrorCode::ExpectedListCommaOrEnd);
}

}  // namespace reader_test
