/*
 * Pins down how an AssetPath passes through the serial layer: it is written as a single string and
 * read back from a string or a character, with other shapes refused. Some tests go through the
 * real text reader with from_text. Others call Form<AssetPath>::read directly on a scripted
 * reader, which can present shapes that text alone would not reach one by one. In that second
 * route the form makes a request, the reader ignores which one it was, and the feed calls back one
 * visit method whose answer becomes the result. The empty sequence, map and enum helpers exist to
 * give the feeds something to pass to the visitor.
 */
#include "kelvra_asset/path_form.hpp"

#include <gtest/gtest.h>
#include <platform/ron/reader.hpp>
#include <platform/ron/writer.hpp>

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace path_form_test {

using kelvra_asset::AssetPath;
using platform::serial::ErrorKind;

TEST(AssetPathForm, WritesTheTextFormAsOneStringAndReadsItBack) {
  const AssetPath path = AssetPath::parse("remote://a/b.png#mesh");
  auto text = platform::ron::to_text(path);
  ASSERT_TRUE(text.has_value()) << text.error().to_string();
  // The expected text includes its own quotes, so source, path and label are one quoted string and
  // not a record of three fields.
  EXPECT_EQ(*text, "\"remote://a/b.png#mesh\"");

  auto read = platform::ron::from_text<AssetPath>(*text);
  ASSERT_TRUE(read.has_value()) << read.error().to_string();
  EXPECT_EQ(*read, path);
  // The result has to hold its own text, since a path read from a file usually outlives the buffer
  // it was parsed from.
  EXPECT_TRUE(read->is_owned());
  EXPECT_EQ(read->source().name(), "remote");
  EXPECT_EQ(read->path(), "a/b.png");
  EXPECT_EQ(read->label(), "mesh");

  // A path inside a record, as in a settings file.
  auto listed = platform::ron::from_text<std::vector<AssetPath>>(R"(["a.png", r"x://y#z"])");
  // The second element is a raw string, so both string spellings of the text format must lead to
  // the same path parsing.
  ASSERT_TRUE(listed.has_value()) << listed.error().to_string();
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[1].to_string(), "x://y#z");
}

// A reader that asks for nothing of the input: it answers every request by handing the visitor
// one prepared value, and records whether a string was asked for.
class FedReader final : public platform::serial::Reader {
 public:
  using Status = platform::serial::Status;
  using Visitor = platform::serial::Visitor;
  using Feed = std::function<Status(Visitor&)>;
  // The feed is stored by value, but whatever its lambda captures by reference must outlive the
  // reader.
  explicit FedReader(Feed feed) : feed_(std::move(feed)) {}
  bool asked_for_string = false;

  // Written out by hand because it also sets the flag. A request through read_str goes to the
  // macro version and leaves the flag false, which is how a test tells the two string requests
  // apart.
  Status read_string(Visitor& v) override {
    asked_for_string = true;
    return feed_(v);
  }
// The remaining one-argument requests share this body, so the answer depends on the feed alone and
// not on what the form asked for.
#define PATH_FORM_TEST_READ(name) \
  Status name(Visitor& v) override { return feed_(v); }
  PATH_FORM_TEST_READ(read_any)
  PATH_FORM_TEST_READ(read_bool)
  PATH_FORM_TEST_READ(read_i8)
  PATH_FORM_TEST_READ(read_i16)
  PATH_FORM_TEST_READ(read_i32)
  PATH_FORM_TEST_READ(read_i64)
  PATH_FORM_TEST_READ(read_i128)
  PATH_FORM_TEST_READ(read_u8)
  PATH_FORM_TEST_READ(read_u16)
  PATH_FORM_TEST_READ(read_u32)
  PATH_FORM_TEST_READ(read_u64)
  PATH_FORM_TEST_READ(read_u128)
  PATH_FORM_TEST_READ(read_f32)
  PATH_FORM_TEST_READ(read_f64)
  PATH_FORM_TEST_READ(read_char)
  PATH_FORM_TEST_READ(read_str)
  PATH_FORM_TEST_READ(read_bytes)
  PATH_FORM_TEST_READ(read_option)
  PATH_FORM_TEST_READ(read_unit)
  PATH_FORM_TEST_READ(read_seq)
  PATH_FORM_TEST_READ(read_map)
  PATH_FORM_TEST_READ(read_identifier)
  PATH_FORM_TEST_READ(read_ignored_any)
#undef PATH_FORM_TEST_READ
  Status read_unit_struct(std::string_view, Visitor& v) override { return feed_(v); }
  // Names, lengths and field lists are dropped here and in the methods below; a form cannot
  // influence the answer through them.
  Status read_newtype_struct(std::string_view, Visitor& v) override { return feed_(v); }
  Status read_tuple(platform::serial::usize, Visitor& v) override { return feed_(v); }
  Status read_tuple_struct(std::string_view, platform::serial::usize, Visitor& v) override {
    return feed_(v);
  }
  Status read_struct(std::string_view, std::span<const std::string_view>, Visitor& v) override {
    return feed_(v);
  }
  Status read_enum(std::string_view, std::span<const std::string_view>, Visitor& v) override {
    return feed_(v);
  }

 private:
  Feed feed_;
};

// Reports the end on the first request, so a visitor that did accept sequences would see one with
// no elements.
class EmptySeq final : public platform::serial::SeqAccess {
 public:
  platform::serial::Result<bool> next_element_seed(platform::serial::Seed&) override { return false; }
};
// No key is produced, so a visitor that follows the key-then-value order has no reason to ask for
// a value; the success returned there is a filler.
class EmptyMap final : public platform::serial::MapAccess {
 public:
  platform::serial::Result<bool> next_key_seed(platform::serial::Seed&) override { return false; }
  platform::serial::Status next_value_seed(platform::serial::Seed&) override { return {}; }
};
// Fails with its own message if a visitor looks inside. The refusal test expects a different
// ending, so it also shows that the enum was turned down before its variant was read.
class NoEnum final : public platform::serial::EnumAccess {
 public:
  platform::serial::Result<platform::serial::VariantAccess*> variant_seed(platform::serial::Seed&) override {
    return platform::serial::fail(platform::serial::Error::custom("not an enum"));
  }
};

TEST(AssetPathForm, AStringOrOneCharacterIsAskedForAsAnOwnedString) {
  using platform::serial::Visitor;
  // A format may deliver a one-character string as a character. The form has to turn U'a' into the
  // path "a", with the default source and no label.
  FedReader character([](Visitor& v) { return v.visit_char(U'a'); });
  auto from_character = platform::serial::Form<AssetPath>::read(character);
  EXPECT_TRUE(character.asked_for_string);
  ASSERT_TRUE(from_character.has_value()) << from_character.error().to_string();
  EXPECT_EQ(from_character->to_string(), "a");
  EXPECT_TRUE(from_character->source().is_default());
  EXPECT_FALSE(from_character->has_label());

  FedReader owned([](Visitor& v) { return v.visit_string(std::string("remote://a/b.png#mesh")); });
  auto from_owned = platform::serial::Form<AssetPath>::read(owned);
  ASSERT_TRUE(from_owned.has_value());
  EXPECT_EQ(from_owned->label(), "mesh");
  EXPECT_TRUE(from_owned->is_owned());
}

TEST(AssetPathForm, EveryOtherShapeIsTheInvalidTypeErrorExpectingStringAssetPath) {
  using platform::serial::Visitor;
  // Holds a valid path on purpose. If the form unwrapped an optional or a newtype, it would read
  // "a.png" successfully and the failure check below would catch it.
  FedReader nested([](Visitor& v) { return v.visit_str("a.png"); });
  EmptySeq seq;
  EmptyMap map;
  NoEnum enumeration;
  // The lambdas that capture by reference use the four locals above, which therefore have to be
  // declared first and live through the loop.
  const std::vector<std::function<platform::serial::Status(Visitor&)>> feeds = {
      [](Visitor& v) { return v.visit_bool(true); },
      [](Visitor& v) { return v.visit_i64(-8); },
      [](Visitor& v) { return v.visit_u64(5); },
      [](Visitor& v) { return v.visit_i128(-1); },
      [](Visitor& v) { return v.visit_u128(1); },
      [](Visitor& v) { return v.visit_f32(1.5f); },
      [](Visitor& v) { return v.visit_f64(2.5); },
      [](Visitor& v) { return v.visit_bytes({}); },
      [](Visitor& v) { return v.visit_none(); },
      [&](Visitor& v) { return v.visit_some(nested); },
      [](Visitor& v) { return v.visit_unit(); },
      [&](Visitor& v) { return v.visit_newtype_struct(nested); },
      [&](Visitor& v) { return v.visit_seq(seq); },
      [&](Visitor& v) { return v.visit_map(map); },
      [&](Visitor& v) { return v.visit_enum(enumeration); },
  };
  for (std::size_t i = 0; i < feeds.size(); ++i) {
    // The index identifies the shape when a check fails: 0 is the bool, 9 is visit_some. A failed
    // ASSERT leaves the whole test, so later shapes are then not tried.
    SCOPED_TRACE(i);
    FedReader reader(feeds[i]);
    auto read = platform::serial::Form<AssetPath>::read(reader);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().kind(), ErrorKind::InvalidType);
    // Just the ending is compared, because the start of the message may vary with the shape that
    // was found.
    EXPECT_TRUE(read.error().message().ends_with(", expected string AssetPath")) << read.error().message();
  }
}

TEST(AssetPathForm, EveryOtherKindOfValueIsRefused) {
  // The same refusal through the real text reader. Some("a") and Name("a") wrap a usable string
  // and are still refused.
  const std::string_view inputs[] = {"5",  "-5",   "1.5",         "true",       "[\"a\"]", "{\"a\": \"b\"}",
                                     "()", "None", "Some(\"a\")", "b\"bytes\"", "Variant", "Name(\"a\")"};
  for (const std::string_view input : inputs) {
    SCOPED_TRACE(std::string(input));
    auto read = platform::ron::from_text<AssetPath>(input);
    ASSERT_FALSE(read.has_value());
    // Looser than the scripted test: the expected type may stand anywhere in the message and the
    // error kind is not checked. The kind is pinned for "5" alone, after the loop.
    EXPECT_NE(read.error().message().find("string AssetPath"), std::string::npos) << read.error().message();
  }
  auto number = platform::ron::from_text<AssetPath>("5");
  ASSERT_FALSE(number.has_value());
  EXPECT_EQ(number.error().kind(), ErrorKind::InvalidType);
}

TEST(AssetPathForm, MalformedAndTruncatedTextFailsWithoutStopping) {
  // The '#' comes before "://", so the text in front of the separator, "a#b", is taken as the
  // source and rejected. The path parser's own message must survive the trip through the reader.
  auto bad_path = platform::ron::from_text<AssetPath>("\"a#b://c\"");
  ASSERT_FALSE(bad_path.has_value());
  EXPECT_NE(bad_path.error().message().find("Asset source must not contain a `#` character"),
            std::string::npos)
      << bad_path.error().message();
  // A '#' announces a label, and here nothing follows it.
  auto missing_label = platform::ron::from_text<AssetPath>("\"#\"");
  ASSERT_FALSE(missing_label.has_value());
  EXPECT_NE(missing_label.error().message().find("Asset label must be at least one character"),
            std::string::npos);

  // Faults of the reader itself come through unchanged.
  const std::string_view broken[] = {"\"remote://a", "", "\"a\" \"b\"", "\"\xff\""};
  // In order: a string with no closing quote, empty input, a second value after a complete one,
  // and a byte that cannot occur in UTF-8. The checks ask for failure without naming a kind, and
  // EXPECT lets the loop go on to the next input.
  for (const std::string_view input : broken) {
    SCOPED_TRACE(std::string(input));
    EXPECT_FALSE(platform::ron::from_text<AssetPath>(input).has_value());
  }
}

}  // namespace path_form_test
