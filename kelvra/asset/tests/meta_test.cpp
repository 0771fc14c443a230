/*
 * Checks the text form of asset meta records, both written and read. Three readers work on the
 * same text: the full pass reads the record with typed settings, the minimal pass reads just the
 * action and its loader or processor name, and a third pass picks out the processed info. Tables
 * of texts pin down which pass accepts what, and with which error kind and position. The last
 * tests reach the same records through the type-erased AssetMetaDyn, which gives access to the
 * settings, downcasts and serialization.
 */
#include "kelvra_asset/meta.hpp"

#include <gtest/gtest.h>
#include <platform/base/panic.hpp>
#include <platform/serial/form.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace meta_test {

using kelvra_asset::AssetActionMinimal;
using kelvra_asset::AssetMetaDyn;
using kelvra_asset::AssetMetaMinimal;
using kelvra_asset::AssetPath;
using kelvra_asset::DeserializeMetaError;
using kelvra_asset::ProcessDependencyInfo;
using kelvra_asset::ProcessedInfo;
using kelvra_asset::ProcessedInfoMinimal;
using platform::serial::ErrorKind;
using platform::serial::Position;

using SceneMeta = kelvra_asset::AssetMeta<std::monostate>;

constexpr std::string_view SCENE_LOADER = "kelvra_scene::scene_loader::SceneLoader";

// The default meta of the scene loader, whose settings are the unit value.
constexpr std::string_view SCENE_DEFAULT_META =
    "(\n"
    "    meta_format_version: \"1.0\",\n"
    "    asset: Load(\n"
    "        loader: \"kelvra_scene::scene_loader::SceneLoader\",\n"
    "        settings: (),\n"
    "    ),\n"
    ")";

// Settings of some shape, as an image loader's might be.
struct TextureSettings {
  // The fields cover a number, a flag, an optional text and a list of signed numbers, so a round
  // trip passes through several kinds of value.
  std::uint32_t size = 0;
  bool srgb = true;
  std::optional<std::string> label;
  std::vector<std::int32_t> mips;
  friend bool operator==(const TextureSettings&, const TextureSettings&) = default;
};

using TextureMeta = kelvra_asset::AssetMeta<TextureSettings>;

std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// Makes a path that holds its own text, so it can be stored in a record without keeping the
// argument alive.
AssetPath owned_path(std::string_view text) { return AssetPath::from_string(text); }

// Fills the hash with consecutive bytes from `first`, wrapping after 255. hash_of(100) is 100 to
// 131, so hashes with different starts are easy to tell apart in the text.
kelvra_asset::AssetHash hash_of(std::uint8_t first) {
  kelvra_asset::AssetHash hash{};
  for (std::size_t i = 0; i < hash.size(); ++i) hash[i] = static_cast<std::uint8_t>(first + i);
  return hash;
}

// "(0, 1, ..., 31)" with `count` numbers starting at 0.
std::string hash_text(std::size_t count, std::uint32_t last = 31) {
  std::string out = "(";
  for (std::size_t i = 0; i < count; ++i) {
    if (i != 0) out += ", ";
    // The last number is replaced by `last`, whatever the count. hash_text(31) is 0 to 29 and then
    // 31, hash_text(33) is 0 to 31 and then 31 again, and hash_text(32, 256) is 0 to 30 and then
    // 256, which is too large for a byte.
    out += std::to_string(i + 1 == count ? last : i);
  }
  return out + ")";
}

// A scene meta text with `processed` inserted as the processed_info line.
std::string with_processed_info(std::string_view processed) {
  // The rest of the record is valid and has no settings, so a failed read can be blamed on the
  // inserted text.
  return "(\n    meta_format_version: \"1.0\",\n    processed_info: " + std::string(processed) +
         ",\n    asset: Ignore,\n)";
}

}  // namespace meta_test

// The specialization belongs to platform::serial, so the test namespace is closed around it and
// opened again below. It has to stand before the first use that reads or writes TextureSettings.
template <>
struct platform::serial::Form<meta_test::TextureSettings> {
  // Ties each field name to its member once. Writing and reading both go through this table, so
  // the names in the text cannot differ between them.
  static constexpr auto FORM = record<meta_test::TextureSettings>(
      "TextureSettings", field("size", &meta_test::TextureSettings::size),
      field("srgb", &meta_test::TextureSettings::srgb), field("label", &meta_test::TextureSettings::label),
      field("mips", &meta_test::TextureSettings::mips));
  static Status write(const meta_test::TextureSettings& value, Writer& writer) {
    return FORM.write(value, writer);
  }
  static Result<meta_test::TextureSettings> read(Reader& reader) { return FORM.read(reader); }
};

namespace meta_test {

TEST(AssetMetaText, TheSceneLoadersDefaultMetaIsSevenLinesWithNoFinalLineBreak) {
  const SceneMeta meta = SceneMeta::default_load(SCENE_LOADER);
  EXPECT_EQ(meta.meta_format_version, "1.0");
  // An absent processed_info is left out of the text altogether. It is not written as None,
  // although None is accepted when reading.
  EXPECT_FALSE(meta.processed_info.has_value());
  // Compares the whole text, so indentation, trailing commas and the missing final line break are
  // all fixed by this test.
  EXPECT_EQ(text_of(meta.serialize()), SCENE_DEFAULT_META);

  // The same text through the erased record a loader's default_meta gives.
  const auto dyn = kelvra_asset::default_meta<std::monostate>(SCENE_LOADER);
  EXPECT_EQ(text_of(dyn->serialize()), SCENE_DEFAULT_META);
}

TEST(AssetMetaText, TheDefaultTextReadsBackInBothPasses) {
  // The full pass needs the settings type and reads `()` as the unit value.
  auto full = SceneMeta::deserialize(SCENE_DEFAULT_META);
  ASSERT_TRUE(full.has_value()) << full.error().to_string();
  EXPECT_EQ(full->meta_format_version, "1.0");
  EXPECT_FALSE(full->processed_info.has_value());
  ASSERT_NE(full->asset.load(), nullptr);
  EXPECT_EQ(full->asset.load()->loader, SCENE_LOADER);
  EXPECT_EQ(*full, SceneMeta::default_load(SCENE_LOADER));

  // The minimal pass knows no settings type. It is enough to find out which loader a text names
  // before the matching full read is chosen.
  auto minimal = AssetMetaMinimal::deserialize(SCENE_DEFAULT_META);
  ASSERT_TRUE(minimal.has_value()) << minimal.error().to_string();
  ASSERT_NE(minimal->asset.load(), nullptr);
  EXPECT_EQ(minimal->asset.load()->loader, SCENE_LOADER);
}

TEST(AssetMetaText, ProcessedInfoIsWrittenAsSomeAroundTheRecordAndReadsBack) {
  SceneMeta meta = SceneMeta::default_load(SCENE_LOADER);
  // Two different hashes, 0 to 31 and 100 to 131, so that swapped fields would be noticed. The
  // empty dependency list is written on one line as [].
  meta.processed_info = ProcessedInfo{hash_of(0), hash_of(100), {}};
  const std::string text = text_of(meta.serialize());
  const std::string hash_line =
      "(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, "
      "23, 24, 25, 26, 27, 28, 29, 30, 31)";
  EXPECT_EQ(text,
            "(\n"
            "    meta_format_version: \"1.0\",\n"
            "    processed_info: Some((\n"
            "        hash: " +
                hash_line +
                ",\n"
                "        full_hash: (100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, "
                "114, 115, 116, 117, 118, 119, "
                "120, 121, 122, 123, 124, 125, 126, 127, 128, 129, 130, 131),\n"
                "        process_dependencies: [],\n"
                "    )),\n"
                "    asset: Load(\n"
                "        loader: \"kelvra_scene::scene_loader::SceneLoader\",\n"
                "        settings: (),\n"
                "    ),\n"
                ")");
  auto read = SceneMeta::deserialize(text);
  ASSERT_TRUE(read.has_value()) << read.error().to_string();
  // Equality covers the hashes and the empty list as well, so the text loses nothing of the
  // record.
  EXPECT_EQ(*read, meta);

  // With dependencies: each record on its own lines, the paths in their text form, owned.
  meta.processed_info->process_dependencies = {{hash_of(7), owned_path("embedded://shaders/a.wgsl#main")},
                                               {hash_of(9), owned_path("textures/bark.png")}};
  // Only fragments are checked from here on. They include line breaks and indentation, so they
  // still fix the layout of a list of records.
  const std::string with_deps = text_of(meta.serialize());
  EXPECT_NE(with_deps.find("        process_dependencies: [\n            (\n                full_hash: ("),
            std::string::npos)
      << with_deps;
  EXPECT_NE(with_deps.find("                path: \"embedded://shaders/a.wgsl#main\",\n            ),\n"),
            std::string::npos)
      << with_deps;
  auto read_deps = SceneMeta::deserialize(with_deps);
  ASSERT_TRUE(read_deps.has_value()) << read_deps.error().to_string();
  EXPECT_EQ(*read_deps, meta);
  // A path read from text owns its characters, so the record stays valid after the text is freed.
  EXPECT_TRUE(read_deps->processed_info->process_dependencies[0].path.is_owned());

  // Reads processed_info alone, from the same text and without naming a settings type. It must
  // agree with the full record, dependencies included.
  auto info = ProcessedInfoMinimal::deserialize(with_deps);
  ASSERT_TRUE(info.has_value()) << info.error().to_string();
  EXPECT_EQ(info->processed_info, meta.processed_info);
}

TEST(AssetMetaText, ProcessAndIgnoreActions) {
  // The braces after the processor name are the unit settings, which appear in the text as
  // `settings: ()`.
  const SceneMeta process{"1.0", std::nullopt, SceneMeta::Action::Process{"a::Compressor", {}}};
  EXPECT_EQ(
      text_of(process.serialize()),
      "(\n    meta_format_version: \"1.0\",\n    asset: Process(\n        processor: \"a::Compressor\",\n"
      "        settings: (),\n    ),\n)");
  // Ignore carries no data and is written as a bare name without parentheses.
  const SceneMeta ignore{"1.0", std::nullopt, SceneMeta::Action::Ignore{}};
  const std::string ignore_text = text_of(ignore.serialize());
  EXPECT_EQ(ignore_text, "(\n    meta_format_version: \"1.0\",\n    asset: Ignore,\n)");

  for (const SceneMeta* meta : {&process, &ignore}) {
    const std::string text = text_of(meta->serialize());
    auto full = SceneMeta::deserialize(text);
    ASSERT_TRUE(full.has_value()) << full.error().to_string();
    EXPECT_EQ(*full, *meta);
  }
  auto minimal_process = AssetMetaMinimal::deserialize(text_of(process.serialize()));
  ASSERT_TRUE(minimal_process.has_value());
  // The minimal action keeps the processor name and has no place for settings.
  EXPECT_EQ(minimal_process->asset, AssetActionMinimal(AssetActionMinimal::Process{"a::Compressor"}));
  // Neither a version nor processed info is present: the minimal pass needs nothing but the asset
  // field.
  auto minimal_ignore = AssetMetaMinimal::deserialize("(asset: Ignore)");
  ASSERT_TRUE(minimal_ignore.has_value()) << minimal_ignore.error().to_string();
  EXPECT_TRUE(minimal_ignore->asset.is_ignore());
}

TEST(AssetMetaText, TypedSettingsRoundTripAndTheMinimalPassSkipsThem) {
  // All four settings differ from their defaults, so a field that was dropped would make the
  // comparison fail. The label contains quotes to test escaping, and the list has a negative
  // number.
  TextureMeta meta =
      TextureMeta::default_load("kelvra_image::ImageLoader", {512, false, "bark \"hi\"", {1, -2}});
  const std::string text = text_of(meta.serialize());
  auto read = TextureMeta::deserialize(text);
  ASSERT_TRUE(read.has_value()) << read.error().to_string();
  EXPECT_EQ(*read, meta);

  auto minimal = AssetMetaMinimal::deserialize(text);
  // The settings are skipped as a well-formed value, which is why no TextureSettings type is
  // needed here.
  ASSERT_TRUE(minimal.has_value()) << minimal.error().to_string();
  EXPECT_EQ(minimal->asset.load()->loader, "kelvra_image::ImageLoader");

  // Settings of another loader's shape fail the full read, and only it.
  auto wrong = TextureMeta::deserialize(SCENE_DEFAULT_META);
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(wrong.error().kind(), DeserializeMetaError::Kind::Settings);
  // The reverse mismatch: the text holds a settings record where the scene loader expects the unit
  // value, which is reported as a wrong type.
  auto scene_over_texture = SceneMeta::deserialize(text);
  ASSERT_FALSE(scene_over_texture.has_value());
  EXPECT_EQ(scene_over_texture.error().error().kind(), ErrorKind::InvalidType);
}

// The rules of reading, each case for both passes.
struct ReadCase {
  // Shown through SCOPED_TRACE, so a failure inside the loop tells which case it came from.
  const char* name;
  std::string text;
  bool full_reads;
  bool minimal_reads;
  // Custom also means that the kind is not compared: the loop checks it for the other kinds only.
  ErrorKind full_error = ErrorKind::Custom;  // when the full read fails
  // Left empty when the error names no field or variant, or when the name is not of interest. The
  // loop then skips this check.
  std::string_view subject = {};             // the field or variant the full read's error names
};

TEST(AssetMetaRead, RulesOfBothPasses) {
  // A complete action that both passes accept, used by the cases that test something outside the
  // action.
  const std::string load = "asset: Load(loader: \"x::L\", settings: ())";
  // Each entry gives a name, the text, whether the full pass reads it, whether the minimal pass
  // reads it, and what the full error must say. Where the two differ, the minimal pass mostly
  // treats a field as unknown and skips it. A missing or repeated version, a hash of 31 numbers or
  // a byte of 256 therefore fail the full pass alone. Skipped text must still be well formed, so
  // `[1, , ` fails both.
  const std::vector<ReadCase> cases = {
      {"fields in any order", "(" + load + ", meta_format_version: \"1.0\")", true, true},
      {"version never checked", "(meta_format_version: \"2.5\", " + load + ")", true, true},
      {"unknown fields are skipped",
       "(meta_format_version: \"1.0\", extra: [1, {\"a\": (b: None)}], " + load + ")", true, true},
      {"unknown field inside the action",
       "(meta_format_version: \"1.0\", asset: Load(note: \"x\", loader: \"x::L\", settings: ()))", true,
       true},
      {"an unknown field must be well formed", "(meta_format_version: \"1.0\", extra: [1, , " + load + ")",
       false, false, ErrorKind::Syntax},
      {"without meta_format_version", "(" + load + ")", false, true, ErrorKind::MissingField,
       "meta_format_version"},
      {"without asset", "(meta_format_version: \"1.0\")", false, false, ErrorKind::MissingField, "asset"},
      {"asset twice", "(meta_format_version: \"1.0\", asset: Ignore, asset: Ignore)", false, false,
       ErrorKind::DuplicateField, "asset"},
      {"version twice", "(meta_format_version: \"1.0\", meta_format_version: \"1.0\", asset: Ignore)", false,
       true, ErrorKind::DuplicateField, "meta_format_version"},
      {"a misspelt variant", "(meta_format_version: \"1.0\", asset: Lod(loader: \"x::L\", settings: ()))",
       false, false, ErrorKind::UnknownVariant, "Lod"},
      {"Load without settings", "(meta_format_version: \"1.0\", asset: Load(loader: \"x::L\"))", false, true,
       ErrorKind::MissingField, "settings"},
      {"Load without loader", "(meta_format_version: \"1.0\", asset: Load(settings: ()))", false, false,
       ErrorKind::MissingField, "loader"},
      {"Process without processor", "(meta_format_version: \"1.0\", asset: Process(settings: ()))", false,
       false, ErrorKind::MissingField, "processor"},
      {"loader twice",
       "(meta_format_version: \"1.0\", asset: Load(loader: \"a\", loader: \"b\", settings: ()))", false,
       false, ErrorKind::DuplicateField, "loader"},
      {"Ignore takes no payload", "(meta_format_version: \"1.0\", asset: Ignore())", false, false,
       ErrorKind::Syntax},
      {"processed_info None", "(meta_format_version: \"1.0\", processed_info: None, asset: Ignore)", true,
       true},
      {"processed_info needs Some", with_processed_info("(hash: " + hash_text(32) + ")"), false, true,
       ErrorKind::InvalidType},
      {"a hash of 31 numbers",
       with_processed_info("Some((hash: " + hash_text(31) + ", full_hash: " + hash_text(32) +
                           ", process_dependencies: []))"),
       false, true, ErrorKind::InvalidLength},
      // The tuple ends after its 32nd number: the closing parenthesis is missing.
      {"a hash of 33 numbers",
       with_processed_info("Some((hash: " + hash_text(33) + ", full_hash: " + hash_text(32) +
                           ", process_dependencies: []))"),
       false, true, ErrorKind::Syntax},
      {"a hash byte above 255",
       with_processed_info("Some((hash: " + hash_text(32, 256) + ", full_hash: " + hash_text(32) +
                           ", process_dependencies: []))"),
       false, true, ErrorKind::InvalidValue},
      {"a processed_info field missing",
       with_processed_info("Some((hash: " + hash_text(32) + ", process_dependencies: []))"), false, true,
       ErrorKind::MissingField, "full_hash"},
      {"a path that does not parse",
       with_processed_info("Some((hash: " + hash_text(32) + ", full_hash: " + hash_text(32) +
                           ", process_dependencies: [(full_hash: " + hash_text(32) + ", path: \"a#\")]))"),
       false, true, ErrorKind::Custom},
      {"named records inside",
       with_processed_info("Some(ProcessedInfo(hash: " + hash_text(32) + ", full_hash: " + hash_text(32) +
                           ", process_dependencies: []))"),
       true, true},
      {"a top-level name reads in the full pass only",
       "AssetMeta(meta_format_version: \"1.0\", asset: Ignore)", true, false},
      {"the minimal name reads in the minimal pass only",
       "AssetMetaMinimal(meta_format_version: \"1.0\", asset: Ignore)", false, true, ErrorKind::Syntax},
      {"comments and blanks after the record",
       "(asset: Ignore, meta_format_version: \"1\") // done\n /* x */ \n", true, true},
      {"anything else after the record", "(asset: Ignore, meta_format_version: \"1\") x", false, false,
       ErrorKind::Syntax},
      {"a second record", "(asset: Ignore, meta_format_version: \"1\")(asset: Ignore)", false, false,
       ErrorKind::Syntax},
      {"field names are case-sensitive", "(Meta_format_version: \"1.0\", Asset: Ignore)", false, false,
       ErrorKind::MissingField, "meta_format_version"},
      {"extensions the text switches on",
       "#![enable(implicit_some)]\n(meta_format_version: \"1.0\", asset: Ignore)", true, true},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto full = SceneMeta::deserialize(c.text);
    // The error is read only when there is one, because asking a result that holds a value for its
    // error is not valid.
    EXPECT_EQ(full.has_value(), c.full_reads) << (full ? std::string() : full.error().to_string());
    // An unexpected failure was already reported by the line above, so the details are checked
    // only where a failure is wanted.
    if (!full && !c.full_reads) {
      // The outer kind tells which pass failed, Settings for the full one and Minimal for the
      // other. The inner error tells what was wrong with the text.
      EXPECT_EQ(full.error().kind(), DeserializeMetaError::Kind::Settings);
      // A position is required for all failures, including those about a field that is missing and
      // so has no place of its own.
      EXPECT_TRUE(full.error().error().position().has_value()) << full.error().to_string();
      if (c.full_error != ErrorKind::Custom) {
        EXPECT_EQ(full.error().error().kind(), c.full_error) << full.error().to_string();
      }
      if (!c.subject.empty()) {
        EXPECT_EQ(full.error().error().subject(), c.subject) << full.error().to_string();
      }
    }
    // The same text goes through the second pass independently. Its inner kind is not compared,
    // only the outer kind and the presence of a position.
    auto minimal = AssetMetaMinimal::deserialize(c.text);
    EXPECT_EQ(minimal.has_value(), c.minimal_reads)
        << (minimal ? std::string() : minimal.error().to_string());
    if (!minimal) {
      EXPECT_EQ(minimal.error().kind(), DeserializeMetaError::Kind::Minimal);
      EXPECT_TRUE(minimal.error().error().position().has_value()) << minimal.error().to_string();
    }
  }
}

TEST(AssetMetaRead, AnUnknownVariantListsTheThreeNamesInOrder) {
  // The line break puts the action on the second line, which shows that positions count lines. The
  // blank and `asset: ` take columns 1 to 8, so `Lod` starts at 2:9.
  auto full =
      SceneMeta::deserialize("(meta_format_version: \"1.0\",\n asset: Lod(loader: \"x\", settings: ()))");
  ASSERT_FALSE(full.has_value());
  EXPECT_EQ(full.error().to_string(),
            "Failed to deserialize asset meta: UnknownVariant at 2:9: Unexpected variant named `Lod` in enum "
            "`AssetAction`, expected one of `Load`, `Process`, or `Ignore` instead");
  // The same mistake in one line. The opening parenthesis takes the place of the blank, so the
  // column is 9 again, and the message names the enum of the minimal pass.
  auto minimal = AssetMetaMinimal::deserialize("(asset: Lod(loader: \"x\"))");
  ASSERT_FALSE(minimal.has_value());
  EXPECT_EQ(minimal.error().to_string(),
            "Failed to deserialize minimal asset meta: UnknownVariant at 1:9: Unexpected variant named `Lod` "
            "in enum "
            "`AssetActionMinimal`, expected one of `Load`, `Process`, or `Ignore` instead");
}

TEST(AssetMetaRead, AMalformedTextGivesTheMetaErrorWithItsPosition) {
  std::string text(SCENE_DEFAULT_META);
  text.replace(text.find("\"1.0\","), 6, "\"1.0\" 7,");
  auto full = SceneMeta::deserialize(text);
  ASSERT_FALSE(full.has_value());
  EXPECT_EQ(full.error().error().kind(), ErrorKind::Syntax);
  EXPECT_EQ(full.error().error().position(), (Position{2, 32}));
  EXPECT_EQ(full.error().to_string(), "Failed to deserialize asset meta: Syntax at 2:32: Expected comma");

  // The minimal pass skips the version, but it must still be well formed.
  auto minimal = AssetMetaMinimal::deserialize(text);
  ASSERT_FALSE(minimal.has_value());
  EXPECT_EQ(minimal.error().to_string(),
            "Failed to deserialize minimal asset meta: Syntax at 2:32: Expected comma");

  // Inside the settings: a list where the unit value belongs, at the start of the value.
  std::string settings(SCENE_DEFAULT_META);
  settings.replace(settings.find("()"), 2, "[]");
  auto wrong = SceneMeta::deserialize(settings);
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(wrong.error().to_string(),
            "Failed to deserialize asset meta: InvalidType at 5:19: Expected unit");
  // A list is a well-formed value, so the minimal pass skips it without noticing that its type is
  // wrong.
  EXPECT_TRUE(AssetMetaMinimal::deserialize(settings).has_value());
}

TEST(AssetMetaRead, TruncatedTextsFailInBothPasses) {
  SceneMeta meta = SceneMeta::default_load(SCENE_LOADER);
  // Filled with a dependency so that the cuts below also fall inside hashes, lists, strings and
  // nested records.
  meta.processed_info = ProcessedInfo{hash_of(1), hash_of(2), {{hash_of(3), owned_path("a/b.png")}}};
  const std::string text = text_of(meta.serialize());
  // Tries each proper prefix, from the empty text up to the one that lacks just the last
  // parenthesis. This works because the text has no final line break: a prefix missing only that
  // would be complete and would read.
  for (std::size_t length = 0; length < text.size(); ++length) {
    const std::string_view prefix = std::string_view(text).substr(0, length);
    SCOPED_TRACE(length);
    EXPECT_FALSE(SceneMeta::deserialize(prefix).has_value());
    EXPECT_FALSE(AssetMetaMinimal::deserialize(prefix).has_value());
  }
  // The uncut text reads, so the failures above come from the cut and not from the record.
  EXPECT_TRUE(SceneMeta::deserialize(text).has_value());
}

TEST(AssetMetaRead, HostileTextsAreErrors) {
  // 200 nested lists, which is beyond the depth the reader accepts. The lists are balanced, so
  // depth is the one thing wrong with them.
  const std::string deep_list = std::string(200, '[') + std::string(200, ']');
  // The NUL case passes its length, because a string made from the bare literal would end before
  // the NUL. The 43 bytes are the 41 of the record, the written NUL and the terminator of the
  // literal.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"deep nesting in a skipped field",
       "(extra: " + deep_list + ", meta_format_version: \"1\", asset: Ignore)"},
      {"deep nesting in the settings",
       "(meta_format_version: \"1\", asset: Load(loader: \"x\", settings: " + deep_list + "))"},
      {"not UTF-8", std::string("(meta_format_version: \"\xff\", asset: Ignore)")},
      {"a NUL byte", std::string("(meta_format_version: \"1\", asset: Ignore)\0", 43)},
      {"a number too large", "(extra: 123456789012345678901234567890123456789012, asset: Ignore)"},
      {"an unterminated string", "(meta_format_version: \"1, asset: Ignore)"},
      {"an unterminated comment", "(asset: Ignore) /* "},
      {"a long run of commas", "(asset: Ignore" + std::string(10000, ',') + ")"},
      {"the empty text", ""},
      {"a bare word", "Ignore"},
      {"a list at the top", "[asset, Ignore]"},
  };
  // Both passes must return an error and not crash, run out of stack or accept the text. The
  // position is checked for the minimal pass.
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    auto full = SceneMeta::deserialize(text);
    EXPECT_FALSE(full.has_value());
    auto minimal = AssetMetaMinimal::deserialize(text);
    EXPECT_FALSE(minimal.has_value());
    if (!minimal) {
      EXPECT_TRUE(minimal.error().error().position().has_value()) << minimal.error().to_string();
    }
  }
  // Apart from its depth this text would satisfy the minimal pass, so the message can be tied to
  // the recursion limit. Skipped fields count towards that limit as well.
  auto deep = AssetMetaMinimal::deserialize("(extra: " + deep_list + ", asset: Ignore)");
  ASSERT_FALSE(deep.has_value());
  EXPECT_NE(deep.error().error().message().find("recursion limit exceeded"), std::string::npos);
  // Nesting below the limit reads.
  const std::string shallow = std::string(100, '[') + std::string(100, ']');
  // 100 levels still read, which places the limit between 100 and 200 and keeps moderate nesting
  // usable.
  EXPECT_TRUE(AssetMetaMinimal::deserialize("(extra: " + shallow + ", asset: Ignore)").has_value());
}

TEST(AssetMetaDyn, GivesTheLoaderSettingsAndTheProcessedInfoOfItsRecord) {
  auto dyn = kelvra_asset::default_meta<TextureSettings>("kelvra_image::ImageLoader");
  // The id is that of the whole record type with its settings, not that of the settings alone.
  EXPECT_EQ(dyn->type_id(), kelvra_reflect::type_id_of<TextureMeta>());
  ASSERT_TRUE(dyn->loader_settings().has_value());
  EXPECT_TRUE(dyn->loader_settings()->is<TextureSettings>());

  // A settings transform writes through the erased reference; the text shows it.
  auto settings = dyn->loader_settings_mut();
  ASSERT_TRUE(settings.has_value());
  settings->downcast<TextureSettings>()->size = 64;
  // This accessor gives a reference to the optional itself, so assigning to it can fill an empty
  // one.
  dyn->processed_info_mut() = ProcessedInfo{};
  // The result points into the object, so it stays usable only while `dyn` lives.
  const TextureMeta* record = dyn->downcast<TextureMeta>();
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->asset.load()->settings.size, 64u);
  EXPECT_TRUE(dyn->processed_info().has_value());
  // Downcasting needs the exact record type. Another settings type gives null, although both are
  // instances of the same template.
  EXPECT_EQ(dyn->downcast<SceneMeta>(), nullptr);
  auto reread = TextureMeta::deserialize(text_of(dyn->serialize()));
  ASSERT_TRUE(reread.has_value()) << reread.error().to_string();
  // The text written through the erased object contains both changes, so serialization uses the
  // current state of the record.
  EXPECT_EQ(*reread, *record);

  // Process and Ignore have no loader settings.
  kelvra_asset::AssetMetaObject<TextureSettings> ignore(
      TextureMeta{"1.0", std::nullopt, TextureMeta::Action::Ignore{}});
  // The result is empty for this action, in the const and in the mutable form, so callers must
  // check before they downcast.
  EXPECT_FALSE(ignore.loader_settings().has_value());
  EXPECT_FALSE(ignore.loader_settings_mut().has_value());
  kelvra_asset::AssetMetaObject<TextureSettings> process(
      TextureMeta{"1.0", std::nullopt, TextureMeta::Action::Process{"p", {}}});
  // A Process action does have settings, but they belong to the processor and are not offered as
  // loader settings.
  EXPECT_FALSE(process.loader_settings().has_value());
}

TEST(AssetMetaDyn, IntoOwnedAndSharedAnyKeepTheRecord) {
  // Takes over the owning pointer, so the record passes from the erased object to the caller.
  auto owned = AssetMetaDyn::into_any(kelvra_asset::default_meta<std::monostate>(SCENE_LOADER));
  // The downcast consumes the box. Its result wraps an owning pointer, which is why the record is
  // reached with two dereferences below.
  auto record = std::move(owned).downcast<SceneMeta>();
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(**record, SceneMeta::default_load(SCENE_LOADER));

  std::shared_ptr<AssetMetaDyn> shared = kelvra_asset::default_meta<std::monostate>(SCENE_LOADER);
  // Taken before the move, since `shared` no longer holds the object afterwards. The address is
  // needed for the comparison below.
  const AssetMetaDyn* object = shared.get();
  auto any = AssetMetaDyn::into_any_shared(std::move(shared));
  // A failed downcast gives null and leaves `any` intact, so the right type can still be asked for
  // next.
  EXPECT_EQ(any.downcast<TextureMeta>(), nullptr);
  auto typed = any.downcast<SceneMeta>();
  ASSERT_NE(typed, nullptr);
  // Equal addresses show that the shared form refers to the original record and makes no copy.
  EXPECT_EQ(typed.get(), object->downcast<SceneMeta>());
  EXPECT_EQ(typed->asset.load()->loader, SCENE_LOADER);
}

TEST(AssetMetaDyn, DeserializeMetaGivesTheRecordOrTheSettingsError) {
  // The function takes raw bytes, as they come from a file. The cast views the characters as bytes
  // without copying, so the text must stay alive during the call.
  auto read = kelvra_asset::deserialize_meta<std::monostate>(
      std::span(reinterpret_cast<const std::uint8_t*>(SCENE_DEFAULT_META.data()), SCENE_DEFAULT_META.size()));
  ASSERT_TRUE(read.has_value()) << read.error().to_string();
  // The result is the erased record, and writing it again gives the same text, character for
  // character.
  EXPECT_EQ(text_of((*read)->serialize()), SCENE_DEFAULT_META);

  // Enough for the minimal pass but not here: deserialize_meta does the full read, which requires
  // the version field.
  const std::string_view bad = "(asset: Ignore)";
  auto failed = kelvra_asset::deserialize_meta<std::monostate>(
      std::span(reinterpret_cast<const std::uint8_t*>(bad.data()), bad.size()));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().kind(), DeserializeMetaError::Kind::Settings);
  EXPECT_EQ(failed.error().error().kind(), ErrorKind::MissingField);
}

TEST(AssetMetaText, ARecordTheWriterRefusesStopsTheProgram) {
  // The byte 0xff cannot occur in UTF-8, so the loader name is not valid text. Building the record
  // does not check this; the writer finds it.
  const SceneMeta meta = SceneMeta::default_load("bad\xff name");
  // serialize returns plain bytes and has no way to report an error, so a refused record ends in a
  // panic. Reading invalid text gives an error value instead.
  EXPECT_THROW((void)meta.serialize(), platform::base::Panic);
}

}  // namespace meta_test
