/*
 * Checks the serialized forms of Camera3dDepthLoadOp and Camera3dDepthTextureUsage in both
 * directions. Round trips go through RON text, while SerialNode trees are fed straight to the Form
 * reader to present identifiers and numbers in kinds that text does not spell out. Expected
 * failures are tables of a node, an error kind and a piece of the message, run by expect_failures.
 * Malformed texts are checked more loosely, without pinning the kind of error.
 */
#include "kelvra_camera/components/serial.hpp"

#include <platform/ron/reader.hpp>
#include <platform/ron/writer.hpp>
#include <platform/testing/serial_node_reader.hpp>

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace components_form_test {

using kelvra_camera::components::Camera3dDepthLoadOp;
using kelvra_camera::components::Camera3dDepthTextureUsage;
using platform::serial::ErrorKind;
using Node = platform::testing::SerialNode;
using Kind = Node::Kind;

// The reader works on the caller's node, which must stay alive for the call. T has to be named by
// the caller, since it appears only in the result.
template <class T>
platform::serial::Result<T> read_node(const Node& node) {
  platform::testing::SerialNodeReader reader(node);
  return platform::serial::Form<T>::read(reader);
}

// text is a fragment that must occur somewhere in the message, so the words around it can change
// freely.
struct Failure {
  Node node;
  ErrorKind kind;
  std::string_view text;
};

// If a read succeeds where it should fail, the ASSERT ends the helper at that row, because there
// is no error to examine. The later rows are then not run.
template <class T>
void expect_failures(const std::vector<Failure>& cases) {
  for (const Failure& c : cases) {
    auto read = read_node<T>(c.node);
    ASSERT_FALSE(read.has_value()) << static_cast<int>(c.node.kind);
    const std::string text = read.error().to_string();
    EXPECT_EQ(read.error().kind(), c.kind) << text;
    EXPECT_NE(text.find(c.text), std::string::npos) << text;
  }
}

}  // namespace components_form_test

using namespace components_form_test;

TEST(Camera3dDepthLoadOpForm, RoundTripsAndReadsByNameOrIndex) {
  // Covers the default value, a Clear with a depth of its own and Load. With pretty switched off
  // the text has no layout, which lets the checks after the loop compare whole strings.
  for (const Camera3dDepthLoadOp& op :
       {Camera3dDepthLoadOp{}, Camera3dDepthLoadOp{Camera3dDepthLoadOp::Clear{0.5F}},
        Camera3dDepthLoadOp{Camera3dDepthLoadOp::Load{}}}) {
    auto text = platform::ron::to_text(op, {.pretty = false});
    ASSERT_TRUE(text.has_value()) << text.error().to_string();
    auto back = platform::ron::from_text<Camera3dDepthLoadOp>(*text);
    ASSERT_TRUE(back.has_value()) << *text << ": " << back.error().to_string();
    EXPECT_EQ(*back, op) << *text;
  }
  // value_or turns a failed write into an empty string, so it is reported as a mismatch and the
  // missing value is not read.
  EXPECT_EQ(platform::ron::to_text(Camera3dDepthLoadOp{Camera3dDepthLoadOp::Clear{0.5F}}, {.pretty = false})
                .value_or(""),
            "Clear(0.5)");
  EXPECT_EQ(platform::ron::to_text(Camera3dDepthLoadOp{Camera3dDepthLoadOp::Load{}}, {.pretty = false})
                .value_or(""),
            "Load");

  struct Case {
    Node node;
    Camera3dDepthLoadOp expected;
  };
  // Clear is index 0 and Load index 1, and a name may also come as bytes. The depths 0.25 and 1.0
  // have exact float values, so reading them from a double loses nothing and equality can be
  // exact.
  for (const Case& c : std::vector<Case>{
           {Node::of(Kind::Enum, {Node::number(1)}), Camera3dDepthLoadOp::Load{}},
           {Node::of(Kind::Enum, {Node::number(0), Node::real(0.25)}), Camera3dDepthLoadOp::Clear{0.25F}},
           {Node::of(Kind::Enum, {Node::bytes("Load")}), Camera3dDepthLoadOp::Load{}},
           {Node::of(Kind::Enum, {Node::string("Clear"), Node::real(1.0)}), Camera3dDepthLoadOp::Clear{1.0F}},
       }) {
    auto read = read_node<Camera3dDepthLoadOp>(c.node);
    ASSERT_TRUE(read.has_value()) << read.error().to_string();
    EXPECT_EQ(*read, c.expected);
  }
}

TEST(Camera3dDepthLoadOpForm, RefusesUnknownIdentifiersAndShapes) {
  // An unsigned number counts as an index, but the signed integer(0) is refused although 0 is in
  // range. The bytes "Lo\xff" are not valid UTF-8 and are still reported as an unknown variant. A
  // character is taken as a one-letter name. The last two rows have a known name and fail on the
  // payload.
  expect_failures<Camera3dDepthLoadOp>({
      {Node::of(Kind::Enum, {Node::number(2)}), ErrorKind::InvalidValue, "expected variant index 0 <= i < 2"},
      {Node::of(Kind::Enum, {Node::number(~0ULL)}), ErrorKind::InvalidValue, "variant index 0 <= i < 2"},
      {Node::of(Kind::Enum, {Node::string("load")}), ErrorKind::UnknownVariant, "`Clear` or `Load`"},
      {Node::of(Kind::Enum, {Node::bytes("Lo\xff")}), ErrorKind::UnknownVariant, "`Clear` or `Load`"},
      {Node::of(Kind::Enum, {Node::character('L')}), ErrorKind::UnknownVariant, "`L`"},
      {Node::of(Kind::Enum, {Node::integer(0)}), ErrorKind::InvalidType, "expected variant identifier"},
      {Node::of(Kind::Enum, {Node::of(Kind::U128)}), ErrorKind::InvalidType, "expected variant identifier"},
      {Node::of(Kind::Enum, {Node::real(0.0)}), ErrorKind::InvalidType, "expected variant identifier"},
      {Node::of(Kind::Enum, {Node::of(Kind::Bool)}), ErrorKind::InvalidType, "expected variant identifier"},
      {Node::of(Kind::Enum, {Node::of(Kind::None)}), ErrorKind::InvalidType, "expected variant identifier"},
      {Node::of(Kind::Enum, {Node::seq({})}), ErrorKind::InvalidType, "expected variant identifier"},
      // The payload must be one f32.
      {Node::of(Kind::Enum, {Node::string("Clear"), Node::string("far")}), ErrorKind::InvalidType, "f32"},
      {Node::of(Kind::Enum, {Node::string("Load"), Node::real(1.0)}), ErrorKind::InvalidType, "unit variant"},
  });
  // The node is no enum at all, so the error names the enum that was expected and not an
  // identifier.
  for (Kind kind : {Kind::U64, Kind::Str, Kind::Unit, Kind::Seq, Kind::Map, Kind::None}) {
    auto read = read_node<Camera3dDepthLoadOp>(Node::of(kind));
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().kind(), ErrorKind::InvalidType);
    EXPECT_NE(read.error().to_string().find("expected enum Camera3dDepthLoadOp"), std::string::npos)
        << read.error().to_string();
  }
  // Clear needs exactly one number and Load takes none. The last text buries a valid depth under
  // many brackets and must fail too: extra brackets are not peeled away.
  for (std::string_view bad :
       {"Clear", "Clear()", "Clear(1.0, 2.0)", "Clear(\"x\")", "Load(1.0)", "Keep", "Clear(", "", "[Load]",
        "Clear(((((((((((((((((((((((((((((((((1.0)))))))))))))))))))))))))))))))))"}) {
    auto read = platform::ron::from_text<Camera3dDepthLoadOp>(bad);
    ASSERT_FALSE(read.has_value()) << bad;
    EXPECT_FALSE(read.error().to_string().empty()) << bad;
  }
}

TEST(Camera3dDepthTextureUsageForm, ReadsNewtypeOrSequence) {
  // 0xFFFFFFFF is the largest u32, so the bits must pass through whole, with none masked out.
  for (std::uint32_t bits : {0U, 16U, 0xFFFFFFFFU}) {
    auto text = platform::ron::to_text(Camera3dDepthTextureUsage{bits}, {.pretty = false});
    ASSERT_TRUE(text.has_value()) << text.error().to_string();
    auto back = platform::ron::from_text<Camera3dDepthTextureUsage>(*text);
    ASSERT_TRUE(back.has_value()) << *text << ": " << back.error().to_string();
    EXPECT_EQ(back->field0, bits) << *text;
  }
  // The same value may arrive as a newtype around a number or as a sequence of one element; both
  // fill field0.
  auto newtype = read_node<Camera3dDepthTextureUsage>(Node::newtype(Node::number(20)));
  ASSERT_TRUE(newtype.has_value()) << newtype.error().to_string();
  EXPECT_EQ(newtype->field0, 20U);
  auto sequence = read_node<Camera3dDepthTextureUsage>(Node::seq({Node::number(16)}));
  ASSERT_TRUE(sequence.has_value()) << sequence.error().to_string();
  EXPECT_EQ(sequence->field0, 16U);

  // The error kind tells the cases apart. An integer that does not fit, such as 1 << 32 (one past
  // the largest u32) or -1, is an invalid value; a string is an invalid type; an empty sequence is
  // an invalid length. A bare number 16 is refused as well, because the wrapper is part of the
  // form.
  expect_failures<Camera3dDepthTextureUsage>({
      {Node::seq({}), ErrorKind::InvalidLength, "tuple struct Camera3dDepthTextureUsage with 1 element"},
      {Node::newtype(Node::number(1ULL << 32)), ErrorKind::InvalidValue, "u32"},
      {Node::newtype(Node::integer(-1)), ErrorKind::InvalidValue, "u32"},
      {Node::seq({Node::string("16")}), ErrorKind::InvalidType, "u32"},
      {Node::number(16), ErrorKind::InvalidType, "tuple struct Camera3dDepthTextureUsage"},
      {Node::string("16"), ErrorKind::InvalidType, "tuple struct Camera3dDepthTextureUsage"},
      {Node::of(Kind::Unit), ErrorKind::InvalidType, "tuple struct Camera3dDepthTextureUsage"},
      {Node::of(Kind::Some, {Node::number(16)}), ErrorKind::InvalidType,
       "tuple struct Camera3dDepthTextureUsage"},
      {Node::map({}), ErrorKind::InvalidType, "tuple struct Camera3dDepthTextureUsage"},
      {Node::of(Kind::Enum, {Node::number(0)}), ErrorKind::InvalidType,
       "tuple struct Camera3dDepthTextureUsage"},
  });
  // The same limits in text: 4294967296 is 2 to the power of 32 and just too large, 1.5 is not an
  // integer, and Other is not the name of this struct.
  for (std::string_view bad : {"()", "(-1)", "(4294967296)", "(1.5)", "(16", "Other(16)", "\"16\"", ""}) {
    EXPECT_FALSE(platform::ron::from_text<Camera3dDepthTextureUsage>(bad).has_value()) << bad;
  }
}
