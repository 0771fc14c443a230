#include "kelvra_asset/path.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <platform/base/hash.hpp>
#include <platform/base/panic.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace path_test {

using kelvra_asset::AssetPath;
using kelvra_asset::AssetSourceId;
using kelvra_asset::CowText;
using kelvra_asset::ParseAssetPathError;

// Turns a panic into its text so that it can be compared like any other value. If f returns
// normally the result is the marker "<no panic>", which makes a missing panic show up as a plain
// string mismatch. Exceptions of other types pass through to the caller.
template <class F>
std::string panic_message(F&& f) {
  try {
    f();
  } catch (const platform::base::Panic& panic) {
    return panic.message();
  }
  return "<no panic>";
}

bool lies_inside(std::string_view part, std::string_view text) {
  return part.data() >= text.data() && part.data() + part.size() <= text.data() + text.size();
}

// One row of the parse table. An absent source or label is nullopt, which differs from a present
// but empty string; path has no absent state and is "" instead.
struct ParseCase {
  std::string_view text;
  std::optional<std::string_view> source;
  std::string_view path;
  std::optional<std::string_view> label;
};

TEST(AssetPath, ParsesTheThreePiecesAsSlicesOfTheText) {
  const ParseCase cases[] = {
      {"", std::nullopt, "", std::nullopt},
      {"models/tree.gltf", std::nullopt, "models/tree.gltf", std::nullopt},
      {"#Mesh0", std::nullopt, "", "Mesh0"},
      {"embedded://", "embedded", "", std::nullopt},
      {"remote://a/b.png#mesh", "remote", "a/b.png", "mesh"},
      {"a/b.png#x#y", std::nullopt, "a/b.png#x", "y"},
      {"src://a#b://c#d", "src", "a#b://c", "d"},
      {"s://a://b", "s", "a://b", std::nullopt},
      // The source may hold ':' and '/'; a "://" is only completed by ':' '/' '/' in a row.
      {"a:/b://c", "a:/b", "c", std::nullopt},
      {"a:://x", "a:", "x", std::nullopt},
      {"x:/y", std::nullopt, "x:/y", std::nullopt},
      {"x:y//z", std::nullopt, "x:y//z", std::nullopt},
      {":/:/", std::nullopt, ":/:/", std::nullopt},
      {"a#b:/c", std::nullopt, "a", "b:/c"},
      {"s:///abs#l", "s", "/abs", "l"},
  };
  for (const ParseCase& c : cases) {
    // Adds the input text to each failure message, since the checks in the loop are the same for
    // all rows.
    SCOPED_TRACE(std::string(c.text));
    auto parsed = AssetPath::parse_internal(c.text);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->source, c.source);
    EXPECT_EQ(parsed->path, c.path);
    EXPECT_EQ(parsed->label, c.label);
    EXPECT_TRUE(lies_inside(parsed->path, c.text));

    const AssetPath path = AssetPath::parse(c.text);
    EXPECT_EQ(path.source().name(), c.source);
    EXPECT_EQ(path.path(), c.path);
    EXPECT_EQ(path.label(), c.label);
    // Equal addresses show that parse keeps the slice found by parse_internal instead of copying
    // it, so the text has to outlive the path.
    EXPECT_EQ(path.path_text().data(), parsed->path.data());
    EXPECT_TRUE(path.path_text().is_borrowed());
    EXPECT_FALSE(path.is_owned());
  }
}

TEST(AssetPath, MalformedTextGivesItsErrorAndParsePanicsNamingIt) {
  const std::pair<std::string_view, ParseAssetPathError> cases[] = {
      {"a#b://c", ParseAssetPathError::InvalidSourceSyntax},
      {"#://", ParseAssetPathError::InvalidSourceSyntax},
      // Reported at once, before the later faults are seen.
      {"a#b://c#", ParseAssetPathError::InvalidSourceSyntax},
      {"src://a#b://c", ParseAssetPathError::InvalidLabelSyntax},
      {"s://#://x", ParseAssetPathError::InvalidLabelSyntax},
      {"://a", ParseAssetPathError::MissingSource},
      {"://", ParseAssetPathError::MissingSource},
      // The source test comes before the label test.
      {"://#", ParseAssetPathError::MissingSource},
      {"a#", ParseAssetPathError::MissingLabel},
      {"#", ParseAssetPathError::MissingLabel},
      {"s://a#b#", ParseAssetPathError::MissingLabel},
      // A NUL byte anywhere, before every other check: the file system would stop reading at it.
      {std::string_view("file.bin\0.png", 13), ParseAssetPathError::NulByte},
      {std::string_view("\0", 1), ParseAssetPathError::NulByte},
      {std::string_view("src\0://a.png", 12), ParseAssetPathError::NulByte},
      {std::string_view("a.png#Mesh\0", 11), ParseAssetPathError::NulByte},
      {std::string_view("a#b://c\0", 8), ParseAssetPathError::NulByte},
      {std::string_view("a#b://\0", 7), ParseAssetPathError::NulByte},
      {std::string_view("s://a#b://c\0", 12), ParseAssetPathError::NulByte},
      {std::string_view("://\0#", 5), ParseAssetPathError::NulByte},
      {std::string_view("r\u00f6ck\0#", 7), ParseAssetPathError::NulByte},
  };
  for (const auto& [malformed, error] : cases) {
    // A plain local that the lambdas below can capture; capturing a structured binding is allowed
    // only since C++20.
    const std::string_view text = malformed;
    SCOPED_TRACE(std::string(text));
    auto parsed = AssetPath::parse_internal(text);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error(), error);
    auto tried = AssetPath::try_parse(text);
    ASSERT_FALSE(tried.has_value());
    EXPECT_EQ(tried.error(), error);
    // The three panicking entry points must end in the same text, built from the variant name that
    // debug_text gives and not from the longer message of to_string.
    const std::string expected =
        "called `Result::unwrap()` on an `Err` value: " + std::string(debug_text(error));
    EXPECT_EQ(panic_message([&] { (void)AssetPath::parse(text); }), expected);
    EXPECT_EQ(panic_message([&] { (void)AssetPath::parse_static(text); }), expected);
    EXPECT_EQ(panic_message([&] { (void)AssetPath::from_string(std::string(text)); }), expected);
  }
}

TEST(AssetPath, ParseErrorsShowTheirMessageAndDebugAsTheVariantName) {
  const std::tuple<ParseAssetPathError, std::string_view, std::string_view> cases[] = {
      {ParseAssetPathError::InvalidSourceSyntax, "InvalidSourceSyntax",
       "Asset source must not contain a `#` character"},
      {ParseAssetPathError::InvalidLabelSyntax, "InvalidLabelSyntax",
       "Asset label must not contain a `://` substring"},
      {ParseAssetPathError::MissingSource, "MissingSource",
       "Asset source must be at least one character. Either specify the source before the '://' or remove "
       "the "
       "`://`"},
      {ParseAssetPathError::MissingLabel, "MissingLabel",
       "Asset label must be at least one character. Either specify the label after the '#' or remove the "
       "'#'"},
      {ParseAssetPathError::NulByte, "NulByte", "Asset path must not contain a NUL byte"},
  };
  // Counts along with the table, so the rows must stay in the numeric order of the enumerators,
  // from 0 for InvalidSourceSyntax to 4 for NulByte. Reordering either side fails here.
  std::uint8_t value = 0;
  for (const auto& [error, name, message] : cases) {
    EXPECT_EQ(static_cast<std::uint8_t>(error), value++);
    EXPECT_EQ(kelvra_asset::to_string(error), message);
    EXPECT_EQ(kelvra_asset::debug_text(error), name);
    EXPECT_EQ(fmt::format("{}", error), message);
    EXPECT_EQ(fmt::format("{:?}", error), name);
  }
  static_assert(sizeof(ParseAssetPathError) == 1);
}

TEST(AssetPath, DisplayIsTheTextFormAndReadsBackEqual) {
  const std::string_view texts[] = {
      "a/b.png",    "remote://a/b.png#mesh", "#Mesh0", "embedded://", "src://a#b://c#d", "a:/b://c", "",
      "a/b.png#x#y"};
  for (const std::string_view text : texts) {
    SCOPED_TRACE(std::string(text));
    const AssetPath path = AssetPath::parse(text);
    EXPECT_EQ(path.to_string(), text);
    EXPECT_EQ(fmt::format("{}", path), text);
    EXPECT_EQ(fmt::format("{:?}", path), text);
    // Kept in a named string because the path parsed from it borrows its bytes.
    const std::string shown = path.to_string();
    EXPECT_EQ(AssetPath::parse(shown), path);
  }
  // Built from parts without parsing: to_string has to add the "://" and '#' itself, and leaves
  // both out for a default source with no label.
  const AssetPath built(AssetSourceId::Name(CowText::from_static("remote")), CowText::from_static("a/b.png"),
                        CowText::from_static("mesh"));
  EXPECT_EQ(built.to_string(), "remote://a/b.png#mesh");
  EXPECT_EQ(AssetPath(AssetSourceId::Default(), CowText::from_static("a/b.png")).to_string(), "a/b.png");
}

// Parsing accepts bytes that are not UTF-8, and the repair happens on display. The truncated pair
// \xe2\x82 becomes a single U+FFFD, not one per byte, while the complete sequence \xc3\xa9 is
// kept.
TEST(AssetPath, DisplayReplacesBytesThatAreNotUtf8) {
  // A stray byte, a truncated sequence and a well-formed one, in each part.
  const std::string text = "s\xff://a\xe2\x82/\xc3\xa9.png#l\x80";
  const AssetPath path = AssetPath::parse(text);
  EXPECT_EQ(path.to_string(), "s\uFFFD://a\uFFFD/\u00e9.png#l\uFFFD");
  // The replaced text parses to the same structure.
  const std::string shown = path.to_string();
  // Printing the repaired text again must change nothing.
  EXPECT_EQ(AssetPath::parse(shown).to_string(), shown);
}

// Doubled slashes, a trailing slash and a "." after the first component do not count. A leading
// "." does, so "./a" equals ".//a" but "./a.png" differs from "a.png". ".." is not resolved:
// "a/../b" is not "b".
TEST(AssetPath, EqualityComparesPathComponentsAndHashAgrees) {
  const std::pair<std::string_view, std::string_view> equal[] = {
      {"models//tree.gltf", "models/tree.gltf"},
      {"a/./b.png", "a/b.png"},
      {"a/b.png/", "a/b.png"},
      {"a/b.png/.", "a/b.png"},
      {"//a", "/a"},
      {"/./a", "/a"},
      {"./a", ".//a"},
      {"s://x//y#l", "s://x/y#l"},
  };
  for (const auto& [a, b] : equal) {
    SCOPED_TRACE(std::string(a) + " == " + std::string(b));
    EXPECT_EQ(AssetPath::parse(a), AssetPath::parse(b));
    // Equal paths must hash alike, or a hash map would miss a key that differs only in spelling.
    EXPECT_EQ(AssetPath::parse(a).fixed_hash(), AssetPath::parse(b).fixed_hash());
  }
  const std::pair<std::string_view, std::string_view> unequal[] = {
      {"./a.png", "a.png"},
      {"remote://a.png", "a.png"},
      {"a.png#mesh", "a.png"},
      {"models/tree.gltf#A", "models/tree.gltf#B"},
      {"/a", "a"},
      {"a/../b", "b"},
      {"a/b", "a/b/c"},
      {"x://a", "y://a"},
      {"A.png", "a.png"},
  };
  for (const auto& [a, b] : unequal) {
    SCOPED_TRACE(std::string(a) + " != " + std::string(b));
    EXPECT_FALSE(AssetPath::parse(a) == AssetPath::parse(b));
  }
  // A named source with an empty name is not the default source.
  EXPECT_FALSE(AssetPath(AssetSourceId::Name(CowText()), CowText()) == AssetPath());

  std::unordered_map<AssetPath, int> by_std_hash;
  by_std_hash.emplace(AssetPath::from_string("a/b.png"), 1);
  // The key was stored as "a/b.png"; finding it as "a//b.png" needs std::hash and operator== to
  // ignore the same differences.
  EXPECT_EQ(by_std_hash.count(AssetPath::parse("a//b.png")), 1u);
  platform::base::HashMap<AssetPath, int> by_fixed_hash;
  by_fixed_hash.emplace(AssetPath::from_string("remote://a/./b.png#mesh"), 2);
  // The spellings differ twice, by the inner "." of the stored key and by the slash before '#' in
  // the lookup key.
  const auto found = by_fixed_hash.find(AssetPath::parse("remote://a/b.png/#mesh"));
  ASSERT_NE(found, by_fixed_hash.end());
  EXPECT_EQ(found->second, 2);
}

TEST(AssetPath, OwnedFormsCopyOnlyBorrowedParts) {
  std::string text = "remote://models/tree.gltf#Mesh0";
  const AssetPath borrowed = AssetPath::parse(text);
  EXPECT_FALSE(borrowed.is_owned());

  AssetPath owned = borrowed.clone_owned();
  EXPECT_TRUE(owned.is_owned());
  EXPECT_TRUE(owned.path_text().is_shared());
  // One shared copy holds all three parts.
  EXPECT_TRUE(owned.path_text().shares_storage_with(*owned.label_text()));
  EXPECT_TRUE(owned.path_text().shares_storage_with(owned.source().name_text()));
  // Overwrites the characters that borrowed points to. Any part of owned still referring to text
  // would now print as 'x'.
  text.assign(text.size(), 'x');
  EXPECT_EQ(owned.to_string(), "remote://models/tree.gltf#Mesh0");

  // Shared parts are shared again, not copied.
  const std::size_t count = owned.path_text().use_count();
  const AssetPath again = owned.clone_owned();
  EXPECT_TRUE(again.path_text().shares_storage_with(owned.path_text()));
  // The source name, path and label each hold their own share of the one buffer, so a clone adds
  // three.
  EXPECT_EQ(owned.path_text().use_count(), count + 3);
  const AssetPath moved = std::move(owned).into_owned();
  EXPECT_EQ(moved.path_text().data(), again.path_text().data());

  // Static parts are referred to again: no copy of a literal's bytes.
  static constexpr std::string_view LITERAL = "embedded://shaders/a.wgsl#main";
  const AssetPath literal = AssetPath::parse_static(LITERAL);
  EXPECT_TRUE(literal.is_owned());
  EXPECT_TRUE(literal.path_text().is_static());
  const AssetPath literal_owned = literal.clone_owned();
  EXPECT_EQ(literal_owned.path_text().data(), LITERAL.data() + 11);
  EXPECT_EQ(literal_owned.source().name_text().data(), LITERAL.data());
  EXPECT_TRUE(AssetPath(literal).into_owned().label_text()->is_static());

  // A mix: only the borrowed part is copied.
  std::string label = "Scene0";
  // The three parts carry their storage form independently, so ownership is decided part by part.
  const AssetPath mixed(AssetSourceId::Name(CowText::from_static("pack")), CowText::from_static("a.gltf"),
                        CowText::borrowed(label));
  const AssetPath mixed_owned = mixed.clone_owned();
  EXPECT_TRUE(mixed_owned.is_owned());
  EXPECT_TRUE(mixed_owned.source().name_text().is_static());
  EXPECT_TRUE(mixed_owned.path_text().is_static());
  EXPECT_TRUE(mixed_owned.label_text()->is_shared());
  EXPECT_EQ(mixed_owned, mixed);
}

TEST(AssetPath, FromStringOwnsAndFromPathBufferDoesNotParse) {
  const AssetPath path = AssetPath::from_string(std::string("remote://a/b.png#mesh"));
  EXPECT_TRUE(path.is_owned());
  EXPECT_EQ(path.source().name(), "remote");
  EXPECT_EQ(path.path(), "a/b.png");
  EXPECT_EQ(path.label(), "mesh");

  // The argument is taken as a path whole, so "://" and '#' are ordinary characters here and no
  // source or label comes out of it.
  const AssetPath buffer = AssetPath::from_path_buffer("x://y#z");
  EXPECT_TRUE(buffer.is_owned());
  EXPECT_TRUE(buffer.source().is_default());
  EXPECT_EQ(buffer.path(), "x://y#z");
  EXPECT_FALSE(buffer.has_label());
  // Its text form reads back as another path.
  const std::string shown = buffer.to_string();
  const AssetPath reread = AssetPath::parse(shown);
  EXPECT_EQ(reread.source().name(), "x");
  EXPECT_EQ(reread.path(), "y");
  EXPECT_EQ(reread.label(), "z");
  EXPECT_FALSE(reread == buffer);
}

TEST(AssetPath, LabelsAreReplacedOrRemovedKeepingTheOtherParts) {
  const AssetPath base = AssetPath::parse_static("models/tree.gltf#Mesh0");
  std::string label = "Scene0";
  const AssetPath relabelled = base.with_label(label);
  // Changing the argument afterwards shows that with_label took a copy. The path part stays
  // static, so only the new label needed storage.
  label = "changed";
  EXPECT_EQ(relabelled.to_string(), "models/tree.gltf#Scene0");
  EXPECT_TRUE(relabelled.label_text()->is_shared());
  EXPECT_TRUE(relabelled.path_text().is_static());
  EXPECT_EQ(base.to_string(), "models/tree.gltf#Mesh0");

  const AssetPath bare = base.without_label();
  EXPECT_FALSE(bare.has_label());
  EXPECT_EQ(bare.to_string(), "models/tree.gltf");
  EXPECT_EQ(AssetPath(base).without_label(), bare);
  EXPECT_EQ(AssetPath(bare).with_source(AssetSourceId::Name(CowText::from_static("pack"))).to_string(),
            "pack://models/tree.gltf");
}

TEST(AssetPath, SharedCopiesMayBeDroppedOnSeveralThreads) {
  const AssetPath path = AssetPath::from_string("remote://a/b.png#mesh");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Capturing by value gives each closure its own shares, and each loop pass then takes and
    // drops three more, so the count is changed from several threads at once.
    threads.emplace_back([path] {
      for (int i = 0; i < 1000; ++i) {
        const AssetPath copy = path;
        if (copy.path() != "a/b.png") std::abort();
      }
    });
  }
  // Joining comes first because the count is exact only once the threads have finished, and
  // destroying a thread that is still joinable ends the program.
  for (std::thread& thread : threads) thread.join();
  // What remains is one share each for the source, path and label of path; a lost update would
  // leave another number.
  EXPECT_EQ(path.path_text().use_count(), 3u);
}

TEST(AssetSourceId, DisplaysDefaultByNameAndANamedSourceBare) {
  EXPECT_EQ(AssetSourceId::Default().to_string(), "AssetSourceId::Default");
  EXPECT_EQ(AssetSourceId().to_string(), "AssetSourceId::Default");
  const AssetSourceId embedded = AssetSourceId::Name(CowText::from_static("embedded"));
  EXPECT_EQ(embedded.to_string(), "embedded");
  EXPECT_EQ(fmt::format("{}", embedded), "embedded");
  EXPECT_EQ(fmt::format("{:?}", embedded), "Name(\"embedded\")");
  EXPECT_EQ(fmt::format("{:?}", AssetSourceId::Default()), "Default");
  EXPECT_EQ(AssetSourceId::Name(CowText::from_static("a\"b\\")).debug_text(), "Name(\"a\\\"b\\\\\")");
}

TEST(AssetSourceId, EqualityAndHashIgnoreTheFormOfTheName) {
  std::string text = "embedded";
  const AssetSourceId borrowed = AssetSourceId::Name(CowText::borrowed(text));
  const AssetSourceId literal = AssetSourceId::Name(CowText::from_static("embedded"));
  const AssetSourceId shared = AssetSourceId::Name(CowText::shared("embedded"));
  EXPECT_EQ(borrowed, literal);
  EXPECT_EQ(literal, shared);
  EXPECT_EQ(borrowed.fixed_hash(), shared.fixed_hash());
  EXPECT_EQ(literal.fixed_hash(), shared.fixed_hash());
  EXPECT_FALSE(AssetSourceId::Default() == AssetSourceId::Name(CowText()));
  // The hash has to tell an absent name from an empty one, as equality does.
  EXPECT_NE(AssetSourceId::Default().fixed_hash(), AssetSourceId::Name(CowText()).fixed_hash());
  EXPECT_FALSE(literal == AssetSourceId::Name(CowText::from_static("embedde")));

  const AssetSourceId owned = AssetSourceId(borrowed).into_owned();
  EXPECT_TRUE(owned.name_text().is_shared());
  // Has the same eight characters in length as "embedded", so it lands on the bytes the borrowed
  // name points to, while owned keeps its copy.
  text = "changed!";
  EXPECT_EQ(owned.name(), "embedded");
  EXPECT_TRUE(literal.clone_owned().name_text().is_static());
  const AssetSourceId shared_again = shared.clone_owned();
  EXPECT_TRUE(shared_again.name_text().shares_storage_with(shared.name_text()));
  EXPECT_TRUE(AssetSourceId::Default().into_owned().is_default());
}

}  // namespace path_test
