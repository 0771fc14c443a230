/*
 * Checks how the color records and Color are written and read through the serial forms, mostly
 * without a real text format. Writes go to a writer that logs each call as a line, and reads come
 * from hand-built node trees, which allows shapes that a text could hardly express. A table maps
 * each record type to its field names and a reader returning four floats, so most read tests loop
 * over it. Color adds a variant identifier around a record, and the last test sends values through
 * object notation text and back.
 */
#include "kelvra_color/serial.hpp"

#include <gtest/gtest.h>
#include <platform/base/concat.hpp>
#include <platform/ron/reader.hpp>
#include <platform/ron/writer.hpp>
#include <platform/testing/serial_log_writer.hpp>
#include <platform/testing/serial_node_reader.hpp>

#include <array>
#include <bit>
#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace kelvra_color::serial_test {

using platform::serial::ErrorKind;
using platform::testing::SerialLogWriter;
using Node = platform::testing::SerialNode;
using Kind = Node::Kind;
using Floats = std::array<float, 4>;

// One record's names, and a reader of it that answers the four floats.
struct RecordCase {
  // The name is the one expected in error texts, and the fields stand in member order, matching
  // the index of the floats.
  std::string_view name;
  std::array<std::string_view, 4> fields;
  platform::serial::Result<Floats> (*read)(const Node&);
};

// Hides the record type so that each reader has the same signature. A read error is passed on as
// it is, and the bit cast puts each member at the index of its name.
template <class R>
platform::serial::Result<Floats> read_floats(const Node& node) {
  platform::testing::SerialNodeReader reader(node);
  auto record = platform::serial::Form<R>::read(reader);
  if (!record) return platform::serial::fail(std::move(record).error());
  return std::bit_cast<Floats>(*record);
}

// The order matters: later tests pick rows by number, such as 0 for Srgba, 1 for LinearRgba, 5 for
// Laba, 7 for Oklaba and 9 for Xyza.
const std::vector<RecordCase>& record_cases() {
  static const std::vector<RecordCase> cases{
      {"Srgba", {"red", "green", "blue", "alpha"}, &read_floats<Srgba>},
      {"LinearRgba", {"red", "green", "blue", "alpha"}, &read_floats<LinearRgba>},
      {"Hsla", {"hue", "saturation", "lightness", "alpha"}, &read_floats<Hsla>},
      {"Hsva", {"hue", "saturation", "value", "alpha"}, &read_floats<Hsva>},
      {"Hwba", {"hue", "whiteness", "blackness", "alpha"}, &read_floats<Hwba>},
      {"Laba", {"lightness", "a", "b", "alpha"}, &read_floats<Laba>},
      {"Lcha", {"lightness", "chroma", "hue", "alpha"}, &read_floats<Lcha>},
      {"Oklaba", {"lightness", "a", "b", "alpha"}, &read_floats<Oklaba>},
      {"Oklcha", {"lightness", "chroma", "hue", "alpha"}, &read_floats<Oklcha>},
      {"Xyza", {"x", "y", "z", "alpha"}, &read_floats<Xyza>},
  };
  return cases;
}

// A map of the four fields given by name in reverse order, after `extra` entries.
Node full_map(const RecordCase& c, std::vector<Node> extra = {}) {
  std::vector<Node> items = std::move(extra);
  // The counter is signed because the loop ends once it drops below zero. Keys and values
  // alternate in one flat list, and the value 0.5 * i - 0.25 gives -0.25, 0.25, 0.75 and 1.25 for
  // fields 0 to 3, each exact as a float.
  for (int i = 3; i >= 0; --i) {
    items.push_back(Node::string(std::string(c.fields[static_cast<std::size_t>(i)])));
    items.push_back(Node::real(0.5 * i - 0.25));
  }
  return Node::map(std::move(items));
}

void expect_error(const platform::serial::Result<Floats>& read, ErrorKind kind, std::string_view text,
                  std::string_view context) {
  // Stops here on a successful read, since the lines below use the error. The text needs to be
  // just a part of the message.
  ASSERT_FALSE(read.has_value()) << context;
  EXPECT_EQ(read.error().kind(), kind) << context << ": " << read.error().to_string();
  EXPECT_NE(read.error().to_string().find(text), std::string::npos)
      << context << ": " << read.error().to_string() << " lacks " << text;
}

TEST(ColorRecordForm, WritesAStructOfTheFourFieldsInOrder) {
  SerialLogWriter writer;
  ASSERT_TRUE(platform::serial::Form<Srgba>::write(Srgba{1.0F, 0.5F, 0.0F, 1.0F}, writer).has_value());
  // A struct line with name and field count, then a name and a value line per field, then the
  // closing line: ten in total.
  const std::vector<std::string> record{"struct Srgba 4", "field red",  "f32 1.0", "field green",
                                        "f32 0.5",        "field blue", "f32 0.0", "field alpha",
                                        "f32 1.0",        "end"};
  EXPECT_EQ(writer.log, record);

  // The same struct is the payload of a Color.
  SerialLogWriter color_writer;
  ASSERT_TRUE(
      platform::serial::Form<Color>::write(Color(Srgba{1.0F, 0.5F, 0.0F, 1.0F}), color_writer).has_value());
  // Color puts a single line in front and adds no closing line of its own. The number is the
  // variant's index.
  std::vector<std::string> in_color{"newtype_variant Color 0 Srgba"};
  in_color.insert(in_color.end(), record.begin(), record.end());
  EXPECT_EQ(color_writer.log, in_color);

  SerialLogWriter hsla_writer;
  ASSERT_TRUE(platform::serial::Form<Color>::write(Color(Hsla{}), hsla_writer).has_value());
  // Index 2 is Hsla's position in the variant, so reordering the variants would change the written
  // data.
  EXPECT_EQ(hsla_writer.log.at(0), "newtype_variant Color 2 Hsla");
  EXPECT_EQ(hsla_writer.log.at(1), "struct Hsla 4");
  EXPECT_EQ(hsla_writer.log.at(2), "field hue");
}

TEST(ColorRecordForm, AFailedFieldEndsTheWrite) {
  SerialLogWriter writer;
  // Calls are counted from 0, so number 3 is the fourth one. The refused call is still logged, but
  // nothing follows it, not even "end".
  writer.fail_at = 3;  // struct, field red, its value, then field green is refused
  auto written = platform::serial::Form<LinearRgba>::write(LinearRgba{}, writer);
  ASSERT_FALSE(written.has_value());
  EXPECT_NE(written.error().to_string().find("refused"), std::string::npos);
  EXPECT_EQ(writer.log,
            (std::vector<std::string>{"struct LinearRgba 4", "field red", "f32 1.0", "field green"}));
}

TEST(ColorRecordForm, ReadsMapsInAnyOrderAndSequencesOfFour) {
  for (const RecordCase& c : record_cases()) {
    auto from_map = c.read(full_map(c));
    ASSERT_TRUE(from_map.has_value()) << c.name << ": " << from_map.error().to_string();
    // The map listed the fields backwards, yet the floats come out in member order, so placement
    // follows the key.
    EXPECT_EQ(*from_map, (Floats{-0.25F, 0.25F, 0.75F, 1.25F})) << c.name;

    // A key that names no field is skipped with its value, whatever its shape.
    auto with_extra = c.read(full_map(c, {Node::string("extra"), Node::floats({1, 2, 3})}));
    ASSERT_TRUE(with_extra.has_value()) << c.name << ": " << with_extra.error().to_string();

    // Values are stored as read: a negative hue or a red above one is kept.
    auto from_seq = c.read(Node::floats({-30, 2.5, 0, 1, 9}));
    ASSERT_TRUE(from_seq.has_value()) << c.name << ": " << from_seq.error().to_string();
    // The sequence holds five numbers; the first four fill the fields by position, and the extra 9
    // raises no error here.
    EXPECT_EQ(*from_seq, (Floats{-30.0F, 2.5F, 0.0F, 1.0F})) << c.name;

    const std::string expecting = "expected struct " + std::string(c.name);
    // With several fields missing, the first in member order is the one reported.
    expect_error(c.read(Node::map({})), ErrorKind::MissingField,
                 platform::base::concat("`", c.fields[0], "`"), c.name);
    // The message states how many elements were found, for example "invalid length 3, expected
    // struct Srgba with 4 elements".
    expect_error(c.read(Node::floats({1, 2, 3})), ErrorKind::InvalidLength,
                 "invalid length 3, " + expecting + " with 4 elements", c.name);
    expect_error(c.read(Node::seq({})), ErrorKind::InvalidLength, "invalid length 0", c.name);
    for (Kind kind :
         {Kind::U64, Kind::F64, Kind::Str, Kind::Char, Kind::Bool, Kind::Unit, Kind::None, Kind::Bytes}) {
      expect_error(c.read(Node::of(kind)), ErrorKind::InvalidType, expecting, c.name);
    }
    // Each wrapper holds a list that would be accepted by itself, so the refusal shows that
    // wrappers are not opened.
    for (Kind kind : {Kind::Some, Kind::Newtype, Kind::Enum}) {
      expect_error(c.read(Node::of(kind, {Node::floats({1, 2, 3, 4})})), ErrorKind::InvalidType, expecting,
                   c.name);
    }
  }
}

TEST(ColorRecordForm, MapErrorsComeInReadingOrder) {
  const RecordCase& linear = record_cases()[1];
  // The second "green" fails at once, before the missing blue and alpha are looked for.
  expect_error(
      linear.read(Node::map({Node::string("green"), Node::real(1), Node::string("green"), Node::real(2)})),
      ErrorKind::DuplicateField, "`green`", "duplicate");
  // Blue and alpha are both missing, and blue is named because it comes first.
  expect_error(
      linear.read(Node::map({Node::string("red"), Node::real(1), Node::string("green"), Node::real(2)})),
      ErrorKind::MissingField, "`blue`", "missing");
  // A value that is no float fails with the float reader's error.
  expect_error(linear.read(Node::map({Node::string("red"), Node::string("high")})), ErrorKind::InvalidType,
               "expected f32", "value");
}

TEST(ColorRecordForm, KeysMatchWholeNamesOrIndices) {
  // An empty optional marks a key that should be skipped along with its value.
  constexpr std::optional<std::size_t> IGNORED;
  struct KeyCase {
    std::size_t record;  // index in record_cases()
    Node key;
    std::optional<std::size_t> field;
  };
  // Numbers 0 to 3 select a field by index, and larger ones are skipped rather than refused. A
  // character acts as a name one letter long: 'a' is field 1 of Laba and Oklaba, but it does not
  // match "alpha" in Srgba.
  const std::vector<KeyCase> cases{
      {0, Node::string("green"), 1},
      {0, Node::string("Green"), IGNORED},
      {0, Node::string("gree"), IGNORED},
      {0, Node::string("greens"), IGNORED},
      {0, Node::string("green "), IGNORED},
      {0, Node::string(""), IGNORED},
      {0, Node::number(3), 3},
      {0, Node::number(4), IGNORED},
      {0, Node::number(255), IGNORED},
      {0, Node::number(std::numeric_limits<std::uint64_t>::max()), IGNORED},
      {5, Node::character('a'), 1},
      {7, Node::character('a'), 1},
      {0, Node::character('a'), IGNORED},
      {9, Node::character('z'), 2},
      {9, Node::character('\xE9'), IGNORED},
  };
  // Key 3 on Srgba stores 9 in alpha; the map then starts with "alpha" itself, and the read fails
  // with a duplicate. A skipped key leaves the map complete, so the read succeeds.
  auto run = [](const RecordCase& record, const Node& key, std::optional<std::size_t> field,
                std::string_view what) {
    // The key goes first with the value 9; a key that names a field then meets that field again.
    auto read = record.read(full_map(record, {key, Node::real(9)}));
    if (field) {
      expect_error(read, ErrorKind::DuplicateField, "`" + std::string(record.fields[*field]) + "`", what);
    } else {
      ASSERT_TRUE(read.has_value()) << what << ": " << read.error().to_string();
    }
  };
  for (const KeyCase& c : cases) run(record_cases()[c.record], c.key, c.field, record_cases()[c.record].name);
  // The bytes "alpha" name the fourth field of every record.
  for (const RecordCase& record : record_cases()) run(record, Node::bytes("alpha"), 3, record.name);

  // Signed integers are refused even when the value is 3, which works as an unsigned number. A
  // known name inside an enum or newtype node is refused too. An unsuitable kind of key is thus an
  // error, while an unknown name is just skipped.
  for (Node key :
       {Node::integer(3), Node::integer(-1), Node::of(Kind::Bool), Node::real(1), Node::of(Kind::Unit),
        Node::of(Kind::None), Node::of(Kind::Some, {Node::real(1)}), Node::seq({}), Node::map({}),
        Node::of(Kind::Enum, {Node::string("red")}), Node::newtype(Node::string("red"))}) {
    expect_error(record_cases()[0].read(Node::map({key, Node::real(1)})), ErrorKind::InvalidType,
                 "expected field identifier", "refused key");
  }
}

// ---- Color ----

platform::serial::Result<Color> read_color(const Node& node) {
  // Unlike read_floats, this keeps the whole Color, so tests can also compare which variant was
  // chosen.
  platform::testing::SerialNodeReader reader(node);
  return platform::serial::Form<Color>::read(reader);
}

TEST(ColorForm, ReadsTheVariantByNameOrIndexThenItsRecord) {
  // An enum node has two children, the identifier and then the payload; index 7 is Oklaba when
  // counting from 0.
  const Node payload = Node::floats({0.5, 0.1, -0.1, 1});
  for (Node identifier : {Node::string("Oklaba"), Node::number(7), Node::bytes("Oklaba")}) {
    auto read = read_color(Node::of(Kind::Enum, {identifier, payload}));
    ASSERT_TRUE(read.has_value()) << read.error().to_string();
    EXPECT_EQ(*read, Color(Oklaba{0.5F, 0.1F, -0.1F, 1.0F}));
  }
  // The payload's errors pass up unchanged.
  auto missing = read_color(Node::of(Kind::Enum, {Node::string("Xyza"), Node::map({})}));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind(), ErrorKind::MissingField);
  EXPECT_NE(missing.error().to_string().find("`x`"), std::string::npos);
}

TEST(ColorForm, RefusesOtherVariantsAndShapes) {
  struct Failure {
    Node node;
    ErrorKind kind;
    std::string_view text;
  };
  // An unknown variant's message lists the accepted names in index order, so adding or moving a
  // variant changes this text.
  const std::string_view listed =
      "`Srgba`, `LinearRgba`, `Hsla`, `Hsva`, `Hwba`, `Laba`, `Lcha`, `Oklaba`, `Oklcha`, `Xyza`";
  // The payload is valid for each record, so a failure can come only from the identifier.
  auto variant = [](Node identifier) {
    return Node::of(Kind::Enum, {std::move(identifier), Node::floats({1, 1, 1, 1})});
  };
  // Unknown names give UnknownVariant, an index of 10 gives InvalidValue, and an identifier of the
  // wrong kind gives InvalidType. A signed 0 falls in the last group although unsigned indices
  // work. Bytes that are not valid UTF-8 appear in the message with a replacement character. A
  // bare "Srgba" is refused because it carries no payload.
  for (const Failure& c : {
           Failure{variant(Node::string("oklaba")), ErrorKind::UnknownVariant, listed},
           Failure{variant(Node::string("Oklab")), ErrorKind::UnknownVariant, listed},
           Failure{variant(Node::string("")), ErrorKind::UnknownVariant, listed},
           Failure{variant(Node::character('S')), ErrorKind::UnknownVariant, listed},
           Failure{variant(Node::bytes("Hs\xffla")), ErrorKind::UnknownVariant, "Hs\xEF\xBF\xBDla"},
           Failure{variant(Node::number(10)), ErrorKind::InvalidValue, "expected variant index 0 <= i < 10"},
           Failure{variant(Node::integer(0)), ErrorKind::InvalidType, "expected variant identifier"},
           Failure{variant(Node::real(1)), ErrorKind::InvalidType, "expected variant identifier"},
           Failure{variant(Node::seq({})), ErrorKind::InvalidType, "expected variant identifier"},
           Failure{Node::map({}), ErrorKind::InvalidType, "expected enum Color"},
           Failure{Node::number(3), ErrorKind::InvalidType, "expected enum Color"},
           Failure{Node::string("Srgba"), ErrorKind::InvalidType, "expected enum Color"},
       }) {
    auto read = read_color(c.node);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().kind(), c.kind) << read.error().to_string();
    EXPECT_NE(read.error().to_string().find(c.text), std::string::npos) << read.error().to_string();
  }
}

TEST(ColorForm, RoundTripsThroughObjectNotation) {
  // The values contain no NaN, which would make the final comparison fail even after a perfect
  // round trip. The negative hue must come back unwrapped.
  for (const Color& color : {Color(Srgba{1.0F, 0.5F, 0.0F, 1.0F}), Color(Hsla{-30.0F, 0.5F, 0.25F, 0.75F}),
                             Color(Xyza{0.1F, 0.2F, 0.3F, 1.0F}), Color()}) {
    auto text = platform::ron::to_text(color);
    ASSERT_TRUE(text.has_value()) << text.error().to_string();
    auto back = platform::ron::from_text<Color>(*text);
    ASSERT_TRUE(back.has_value()) << *text << ": " << back.error().to_string();
    EXPECT_EQ(*back, color) << *text;
  }
  // If writing fails, value_or supplies an empty text, so the comparison fails instead of reading
  // a missing value.
  EXPECT_EQ(platform::ron::to_text(Color(Hsla{120.0F, 1.0F, 0.5F, 1.0F}), {.pretty = false}).value_or(""),
            "Hsla((hue:120.0,saturation:1.0,lightness:0.5,alpha:1.0))");
  // A record can be read without its name in front, and its fields may come in any order.
  auto laba = platform::ron::from_text<Laba>("(a: 0.25, lightness: 0.5, b: -0.25, alpha: 1.0)");
  ASSERT_TRUE(laba.has_value()) << laba.error().to_string();
  EXPECT_EQ(*laba, (Laba{0.5F, 0.25F, -0.25F, 1.0F}));
  // The payload's field names are those of Srgba, but the variant name is unknown, so the read
  // fails.
  EXPECT_FALSE(
      platform::ron::from_text<Color>("Rgb((red: 1.0, green: 1.0, blue: 1.0, alpha: 1.0))").has_value());
}

}  // namespace kelvra_color::serial_test
