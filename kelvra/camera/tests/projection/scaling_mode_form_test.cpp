/*
 * Checks how `ScalingMode` is written and read, as RON text, as a node tree and as a bare sequence
 * of numbers. Text goes through `platform::ron`, while the other two shapes go straight to
 * `Form<ScalingMode>::read` with a reader made for the test. In the sequence reader, control
 * passes from `read_enum` to the visitor, back to `variant_seed` for the name, then to
 * `struct_variant`, which hands out the elements one by one. Failures are compared by error kind
 * and by a fragment of the message.
 */
#include "kelvra_camera/projection/serial.hpp"

#include <gtest/gtest.h>
#include <platform/ron/reader.hpp>
#include <platform/ron/writer.hpp>
#include <platform/testing/serial_node_reader.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace scaling_mode_form_test {

using kelvra_camera::projection::ScalingMode;
using platform::serial::ErrorKind;
using Node = platform::testing::SerialNode;
using Kind = Node::Kind;

// Calls the form directly on a node tree, with no text in between, which lets a test present a
// variant by its number.
platform::serial::Result<ScalingMode> read_node(const Node& node) {
  platform::testing::SerialNodeReader reader(node);
  return platform::serial::Form<ScalingMode>::read(reader);
}

// A reader that presents one struct variant's content as a sequence of floats, the form that
// formats without field names use.
class SequenceVariantReader final : public platform::serial::Reader {
 public:
  using Status = platform::serial::Status;
  using Visitor = platform::serial::Visitor;
  using usize = platform::serial::usize;

  SequenceVariantReader(std::string variant, std::vector<double> elements)
      : variant_(std::move(variant)), elements_(std::move(elements)) {}

// Each generated method answers with the same error, so a form that asks for anything but an enum
// fails at once instead of receiving made-up data.
#define SCALING_MODE_FORM_TEST_REFUSE(name) \
  Status name(Visitor&) override { return refuse(); }
  SCALING_MODE_FORM_TEST_REFUSE(read_any)
  SCALING_MODE_FORM_TEST_REFUSE(read_bool)
  SCALING_MODE_FORM_TEST_REFUSE(read_i8)
  SCALING_MODE_FORM_TEST_REFUSE(read_i16)
  SCALING_MODE_FORM_TEST_REFUSE(read_i32)
  SCALING_MODE_FORM_TEST_REFUSE(read_i64)
  SCALING_MODE_FORM_TEST_REFUSE(read_i128)
  SCALING_MODE_FORM_TEST_REFUSE(read_u8)
  SCALING_MODE_FORM_TEST_REFUSE(read_u16)
  SCALING_MODE_FORM_TEST_REFUSE(read_u32)
  SCALING_MODE_FORM_TEST_REFUSE(read_u64)
  SCALING_MODE_FORM_TEST_REFUSE(read_u128)
  SCALING_MODE_FORM_TEST_REFUSE(read_f32)
  SCALING_MODE_FORM_TEST_REFUSE(read_f64)
  SCALING_MODE_FORM_TEST_REFUSE(read_char)
  SCALING_MODE_FORM_TEST_REFUSE(read_str)
  SCALING_MODE_FORM_TEST_REFUSE(read_bytes)
  SCALING_MODE_FORM_TEST_REFUSE(read_option)
  SCALING_MODE_FORM_TEST_REFUSE(read_unit)
  SCALING_MODE_FORM_TEST_REFUSE(read_seq)
  SCALING_MODE_FORM_TEST_REFUSE(read_map)
  SCALING_MODE_FORM_TEST_REFUSE(read_identifier)
  SCALING_MODE_FORM_TEST_REFUSE(read_ignored_any)
#undef SCALING_MODE_FORM_TEST_REFUSE
  Status read_unit_struct(std::string_view, Visitor&) override { return refuse(); }
  Status read_newtype_struct(std::string_view, Visitor&) override { return refuse(); }
  Status read_tuple(usize, Visitor&) override { return refuse(); }
  Status read_tuple_struct(std::string_view, usize, Visitor&) override { return refuse(); }
  Status read_struct(std::string_view, std::span<const std::string_view>, Visitor&) override {
    return refuse();
  }
  // The type name and the variant list go unchecked; control passes to the visitor, which comes
  // back through `access_` for the name and then for the content.
  Status read_enum(std::string_view, std::span<const std::string_view>, Visitor& v) override {
    return v.visit_enum(access_);
  }

 private:
  static Status refuse() { return platform::serial::fail(platform::serial::Error::custom("not offered")); }

  class Elements final : public platform::serial::SeqAccess {
   public:
    explicit Elements(const std::vector<double>& elements) : elements_(elements) {}
    platform::serial::Result<bool> next_element_seed(platform::serial::Seed& seed) override {
      // A plain `false` marks the end of the sequence and is not an error. For two elements the
      // calls give true, true, false, and the visitor decides whether two were enough.
      if (next_ == elements_.size()) return false;
      // The index moves on before the seed runs, so an element is offered once even if reading it
      // fails.
      const Node node = Node::real(elements_[next_++]);
      platform::testing::SerialNodeReader reader(node);
      if (Status s = seed.read(reader); !s) return platform::serial::fail(std::move(s).error());
      return true;
    }

   private:
    const std::vector<double>& elements_;
    usize next_ = 0;
  };

  class Access final : public platform::serial::EnumAccess, public platform::serial::VariantAccess {
   public:
    explicit Access(SequenceVariantReader& owner) : owner_(owner) {}
    // Feeds the name to the seed as a string, then returns this same object as the access to the
    // content. The pointer stays valid as long as the reader that owns `access_`.
    platform::serial::Result<platform::serial::VariantAccess*> variant_seed(
        platform::serial::Seed& seed) override {
      const Node name = Node::string(owner_.variant_);
      platform::testing::SerialNodeReader reader(name);
      if (Status s = seed.read(reader); !s) return platform::serial::fail(std::move(s).error());
      return static_cast<platform::serial::VariantAccess*>(this);
    }
    // With just the struct form offered, a variant without fields such as `WindowSize` cannot be
    // read through this reader.
    Status unit_variant() override { return refuse(); }
    Status newtype_variant_seed(platform::serial::Seed&) override { return refuse(); }
    Status tuple_variant(usize, Visitor&) override { return refuse(); }
    Status struct_variant(std::span<const std::string_view>, Visitor& visitor) override {
      // The field names are dropped here, so values are matched by position alone. `elements`
      // lives on the stack and has to be consumed before the call returns.
      Elements elements(owner_.elements_);
      return visitor.visit_seq(elements);
    }

   private:
    SequenceVariantReader& owner_;
  };

  std::string variant_;
  std::vector<double> elements_;
  // Refers back to the reader it sits in, so the reader has to stay where it was constructed.
  Access access_{*this};
};

// `message` is a fragment searched for in the error text, not the whole text.
struct Failure {
  std::string_view text;
  ErrorKind kind;
  std::string_view message;
};

}  // namespace scaling_mode_form_test

using namespace scaling_mode_form_test;

TEST(ScalingModeForm, RoundTripsEveryVariant) {
  for (const ScalingMode& mode :
       {ScalingMode{}, ScalingMode{ScalingMode::Fixed{4, 3}}, ScalingMode{ScalingMode::AutoMin{1, 2}},
        ScalingMode{ScalingMode::AutoMax{3, -4}}, ScalingMode{ScalingMode::FixedVertical{2}},
        ScalingMode{ScalingMode::FixedHorizontal{0.5F}}}) {
    auto text = platform::ron::to_text(mode, {.pretty = false});
    ASSERT_TRUE(text.has_value()) << text.error().to_string();
    auto back = platform::ron::from_text<ScalingMode>(*text);
    ASSERT_TRUE(back.has_value()) << *text << ": " << back.error().to_string();
    EXPECT_EQ(*back, mode) << *text;
  }
  // A round trip alone would pass if writer and reader shared the same wrong notation, so the
  // exact text is fixed too.
  EXPECT_EQ(platform::ron::to_text(ScalingMode{ScalingMode::Fixed{4, 3}}, {.pretty = false}).value_or(""),
            "Fixed(width:4.0,height:3.0)");
  EXPECT_EQ(platform::ron::to_text(ScalingMode{}, {.pretty = false}).value_or(""), "WindowSize");
}

TEST(ScalingModeForm, ReadsFieldsByNameOrPositionAndSkipsUnknownNames) {
  struct Case {
    std::string_view text;
    ScalingMode expected;
  };
  // Fields are matched by name, so `height: 3, width: 4` still gives `Fixed{4, 3}`, and whole
  // numbers are accepted for floats. `depth` is skipped even though its value is a string, and so
  // is `viewport_height` in `FixedHorizontal`, where it belongs to another variant.
  for (const Case& c : std::vector<Case>{
           {"WindowSize", ScalingMode{}},
           {"Fixed(height: 3, width: 4)", ScalingMode::Fixed{4, 3}},
           {"Fixed(width: 4, depth: \"x\", height: 3)", ScalingMode::Fixed{4, 3}},
           {"AutoMax(max_width: 1.5, max_height: 2.5)", ScalingMode::AutoMax{1.5F, 2.5F}},
           {"FixedVertical(viewport_height: 2)", ScalingMode::FixedVertical{2}},
           {"FixedHorizontal(viewport_width: 7, viewport_height: 1)", ScalingMode::FixedHorizontal{7}},
       }) {
    auto read = platform::ron::from_text<ScalingMode>(c.text);
    ASSERT_TRUE(read.has_value()) << c.text << ": " << read.error().to_string();
    EXPECT_EQ(*read, c.expected) << c.text;
  }
  // The variant by index.
  auto by_index = read_node(Node::of(Kind::Enum, {Node::number(0)}));
  ASSERT_TRUE(by_index.has_value()) << by_index.error().to_string();
  EXPECT_EQ(*by_index, ScalingMode{});
}

TEST(ScalingModeForm, RefusesMalformedText) {
  // The kind separates text that is well formed but wrong for the type from text that is not well
  // formed. Variant names are case-sensitive, as `windowsize` shows, and the error for an unknown
  // one lists the names that would have been accepted.
  for (const Failure& c : std::vector<Failure>{
           {"Fixed(width: 4)", ErrorKind::MissingField, "`height`"},
           {"Fixed(width: 4, width: 5, height: 1)", ErrorKind::DuplicateField, "`width`"},
           {"Fixed(width: \"4\", height: 3)", ErrorKind::InvalidType, "f32"},
           {"Stretch", ErrorKind::UnknownVariant,
            "`WindowSize`, `Fixed`, `AutoMin`, `AutoMax`, `FixedVertical`"},
           {"windowsize", ErrorKind::UnknownVariant, "`FixedHorizontal`"},
           {"5", ErrorKind::InvalidType, "enum ScalingMode"},
           {"Fixed(width: 4, height:", ErrorKind::Syntax, ""},
           {"Fixed(width: 4, height: 3", ErrorKind::Syntax, ""},
           {"Fixed(width: 4, height: 3))", ErrorKind::Syntax, ""},
           {"Fixed(width: (((((((((((((((((((((((((((((((1))))))))))))))))))))))))))))))), height: 3)",
            ErrorKind::InvalidType, ""},
       }) {
    auto read = platform::ron::from_text<ScalingMode>(c.text);
    ASSERT_FALSE(read.has_value()) << c.text;
    EXPECT_EQ(read.error().kind(), c.kind) << c.text << ": " << read.error().to_string();
    EXPECT_NE(read.error().to_string().find(c.message), std::string::npos)
        << c.text << ": " << read.error().to_string();
  }
  // Six variants make 0 to 5 the valid indices, so 6 is the first one past the end. It is reported
  // as an invalid value, unlike an unknown name.
  auto past_end = read_node(Node::of(Kind::Enum, {Node::number(6)}));
  ASSERT_FALSE(past_end.has_value());
  EXPECT_EQ(past_end.error().kind(), ErrorKind::InvalidValue);
  EXPECT_NE(past_end.error().to_string().find("expected variant index 0 <= i < 6"), std::string::npos)
      << past_end.error().to_string();
}

TEST(ScalingModeForm, ReadsStructVariantsFromSequences) {
  {
    // Position decides: 4 goes to the first field of `AutoMin` and 3 to the second.
    SequenceVariantReader reader("AutoMin", {4, 3});
    auto read = platform::serial::Form<ScalingMode>::read(reader);
    ASSERT_TRUE(read.has_value()) << read.error().to_string();
    EXPECT_EQ(*read, (ScalingMode{ScalingMode::AutoMin{4, 3}}));
  }
  struct Short {
    std::string variant;
    std::vector<double> elements;
    // The number of elements actually supplied, which the message must mention beside the number
    // it expected.
    std::size_t length;
    std::string_view expected;
  };
  for (const Short& c : std::vector<Short>{
           {"Fixed", {4}, 1, "struct variant ScalingMode::Fixed with 2 elements"},
           {"AutoMax", {}, 0, "struct variant ScalingMode::AutoMax with 2 elements"},
           {"FixedHorizontal", {}, 0, "struct variant ScalingMode::FixedHorizontal with 1 element"},
       }) {
    SequenceVariantReader reader(c.variant, c.elements);
    auto read = platform::serial::Form<ScalingMode>::read(reader);
    ASSERT_FALSE(read.has_value()) << c.variant;
    EXPECT_EQ(read.error().kind(), ErrorKind::InvalidLength) << read.error().to_string();
    const std::string text = read.error().to_string();
    EXPECT_NE(text.find(c.expected), std::string::npos) << text;
    EXPECT_NE(text.find(std::to_string(c.length)), std::string::npos) << text;
  }
}
