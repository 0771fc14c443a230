/*
 * Checks how the glTF loader settings are written to and read from the text of an asset's meta
 * record. meta_with() wraps a piece of settings text in a valid record, so a case varies only the
 * settings, and REQUIRED supplies the fields that cannot be left out. Good input is compared as a
 * whole value after a round trip. Bad input must come back as an error value, whose kind and
 * position the tests inspect where they matter.
 */
#include "kelvra_gltf/loader/gltf_loader_settings.hpp"

#include <kelvra_asset/meta.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <platform/base/concat.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra_gltf::loader::gltf_loader_settings_test {

using kelvra_asset::DeserializeMetaError;
using kelvra_image::image::ImageAddressMode;
using kelvra_image::image::ImageFilterMode;
using platform::serial::ErrorKind;
using ::testing::HasSubstr;

// Compared byte for byte with the serializer's output, so indentation and trailing commas count.
// It must end at the last parenthesis: with a newline after it, the longest proper prefix would be
// a complete record and the truncation test would no longer hold.
constexpr std::string_view DEFAULT_META =
    "(\n"
    "    meta_format_version: \"1.0\",\n"
    "    asset: Load(\n"
    "        loader: \"kelvra_gltf::loader::GltfLoader\",\n"
    "        settings: (\n"
    "            load_meshes: (\"MAIN_WORLD | RENDER_WORLD\"),\n"
    "            load_materials: (\"MAIN_WORLD | RENDER_WORLD\"),\n"
    "            load_cameras: true,\n"
    "            load_lights: true,\n"
    "            load_animations: true,\n"
    "            include_source: false,\n"
    "            default_sampler: None,\n"
    "            override_sampler: false,\n"
    "            use_model_forward_direction: None,\n"
    "        ),\n"
    "    ),\n"
    ")";

// The seven required fields, not at their defaults where a bool allows it.
constexpr std::string_view REQUIRED =
    "load_meshes: (\"RENDER_WORLD\"), load_materials: (\"MAIN_WORLD\"), load_cameras: false, "
    "load_lights: false, load_animations: false, include_source: true, override_sampler: true";

// The settings text goes in as it is, neither escaped nor checked, so malformed text reaches the
// reader unchanged.
std::string meta_with(std::string_view settings) {
  return "(meta_format_version: \"1.0\", asset: Load(loader: \"kelvra_gltf::loader::GltfLoader\", "
         "settings: " +
         std::string(settings) + "))";
}

std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// The meta must hold a Load action, and the reference points into it, so the meta has to outlive
// the result.
const GltfLoaderSettings& settings_of(const GltfMeta& meta) { return meta.asset.load()->settings; }

TEST(GltfLoaderSettings, DefaultsAreBothWorldsLoadEverythingAndNoSamplerOrDirection) {
  const GltfLoaderSettings settings;
  EXPECT_EQ(settings.load_meshes, RenderAssetUsages::MAIN_WORLD | RenderAssetUsages::RENDER_WORLD);
  EXPECT_EQ(settings.load_materials, RenderAssetUsages::MAIN_WORLD | RenderAssetUsages::RENDER_WORLD);
  EXPECT_TRUE(settings.load_cameras && settings.load_lights && settings.load_animations);
  EXPECT_FALSE(settings.include_source || settings.override_sampler);
  EXPECT_FALSE(settings.default_sampler.has_value());
  EXPECT_FALSE(settings.use_model_forward_direction.has_value());
}

TEST(GltfLoaderSettings, DefaultMetaIsWrittenInFullAndReadsBackEqual) {
  const GltfMeta meta = default_gltf_meta();
  EXPECT_EQ(meta.meta_format_version, "1.0");
  EXPECT_FALSE(meta.processed_info.has_value());
  ASSERT_NE(meta.asset.load(), nullptr);
  EXPECT_EQ(meta.asset.load()->loader, GLTF_LOADER_TYPE_NAME);
  EXPECT_EQ(settings_of(meta), GltfLoaderSettings{});

  const std::vector<std::uint8_t> text = meta.serialize();
  EXPECT_EQ(text_of(text), DEFAULT_META);
  auto again = GltfMeta::deserialize(text);
  ASSERT_TRUE(again.has_value()) << again.error().to_string();
  EXPECT_EQ(*again, meta);

  // The untyped record a loader hands the server reads the same text.
  auto dyn = kelvra_asset::deserialize_meta<GltfLoaderSettings>(text);
  ASSERT_TRUE(dyn.has_value());
  ASSERT_TRUE((*dyn)->loader_settings().has_value());
  EXPECT_EQ(*(*dyn)->loader_settings()->downcast<GltfLoaderSettings>(), GltfLoaderSettings{});
  // Writing the untyped record gives the same bytes as the typed one, so the two forms can stand
  // in for each other on disk.
  EXPECT_EQ((*dyn)->serialize(), text);
}

TEST(GltfLoaderSettings, EverySettingSurvivesItsText) {
  GltfMeta meta = default_gltf_meta();
  GltfLoaderSettings& settings = meta.asset.load()->settings;
  settings.load_meshes = RenderAssetUsages::empty();
  // MAIN_WORLD is bit 0x1 and 0x80 has no name. The unnamed bit has to be kept and written as hex,
  // giving MAIN_WORLD | 0x80, or it would be lost on reading back.
  settings.load_materials = RenderAssetUsages::from_bits_retain(0x81);
  settings.load_cameras = false;
  settings.include_source = true;
  settings.override_sampler = true;
  // An explicit false has to stay apart from an unset option: it is written as Some(false), not as
  // None.
  settings.use_model_forward_direction = false;
  ImageSamplerDescriptor sampler;
  // The quotes inside the label test the escaping in both directions.
  sampler.label = "tile \"a\"";
  sampler.address_mode_u = ImageAddressMode::Repeat;
  sampler.min_filter = ImageFilterMode::Nearest;
  sampler.anisotropy_clamp = 16;
  settings.default_sampler = sampler;

  const std::string text = text_of(meta.serialize());
  EXPECT_THAT(text, HasSubstr("load_meshes: (\"\")"));
  EXPECT_THAT(text, HasSubstr("load_materials: (\"MAIN_WORLD | 0x80\")"));
  EXPECT_THAT(text, HasSubstr("default_sampler: Some((\n                label: Some(\"tile \\\"a\\\"\"),"));
  EXPECT_THAT(text, HasSubstr("use_model_forward_direction: Some(false),"));
  auto again = GltfMeta::deserialize(text);
  ASSERT_TRUE(again.has_value()) << again.error().to_string();
  EXPECT_EQ(*again, meta);
}

TEST(GltfLoaderSettings, TheSevenRequiredFieldsAloneLeaveBothOptionalsNone) {
  // Every bool in REQUIRED is the reverse of its default, and the two usages differ from theirs as
  // well, so a field that was read over without being stored would show up below.
  auto meta = GltfMeta::deserialize(meta_with("(" + std::string(REQUIRED) + ")"));
  ASSERT_TRUE(meta.has_value()) << meta.error().to_string();
  const GltfLoaderSettings& settings = settings_of(*meta);
  EXPECT_EQ(settings.load_meshes, RenderAssetUsages::RENDER_WORLD);
  EXPECT_EQ(settings.load_materials, RenderAssetUsages::MAIN_WORLD);
  EXPECT_FALSE(settings.load_cameras || settings.load_lights || settings.load_animations);
  EXPECT_TRUE(settings.include_source && settings.override_sampler);
  EXPECT_FALSE(settings.default_sampler.has_value());
  EXPECT_FALSE(settings.use_model_forward_direction.has_value());
}

TEST(GltfLoaderSettings, FieldsReadInAnyOrderUnderTheirRecordNameAndUnknownOnesAreSkipped) {
  // The unknown field's value holds a list, a record and a map with commas inside them, so
  // skipping it has to follow the nesting and cannot simply run to the next comma.
  auto meta = GltfMeta::deserialize(
      meta_with("GltfLoaderSettings(use_model_forward_direction: Some(true), future_option: [1, (a: None), "
                "{\"k\": Some(2)}], "
                "override_sampler: false, include_source: false, load_animations: true, load_lights: true, "
                "load_cameras: true, load_materials: (\"MAIN_WORLD | RENDER_WORLD\"), load_meshes: "
                "(\"MAIN_WORLD | RENDER_WORLD\"))"));
  ASSERT_TRUE(meta.has_value()) << meta.error().to_string();
  GltfLoaderSettings expected;
  expected.use_model_forward_direction = true;
  EXPECT_EQ(settings_of(*meta), expected);
}

// Drops the field `name` (and its value, up to the next ", ") from REQUIRED.
std::string required_without(std::string_view name) {
  std::string fields(REQUIRED);
  const auto start = fields.find(std::string(name) + ":");
  // No value in REQUIRED contains a comma followed by a space, so the first such pair after the
  // name ends the field. The last field has none, and end is npos.
  const auto end = fields.find(", ", start);
  // Adding 2 removes the separator along with the field, so the next field moves up into its
  // place.
  fields.erase(start, end == std::string::npos ? std::string::npos : end + 2 - start);
  // Removing the last field, override_sampler, leaves the separator that stood before it, which is
  // cut off here. Otherwise the text would end in a stray comma and a space.
  if (fields.ends_with(", ")) fields.resize(fields.size() - 2);
  return "(" + fields + ")";
}

TEST(GltfLoaderSettings, EachMissingRequiredFieldFailsNamingIt) {
  for (std::string_view name : {"load_meshes", "load_materials", "load_cameras", "load_lights",
                                "load_animations", "include_source", "override_sampler"}) {
    SCOPED_TRACE(name);
    auto meta = GltfMeta::deserialize(meta_with(required_without(name)));
    ASSERT_FALSE(meta.has_value());
    // The outer kind only says that the settings part failed; the inner error tells why and
    // carries the field's name.
    EXPECT_EQ(meta.error().kind(), DeserializeMetaError::Kind::Settings);
    EXPECT_EQ(meta.error().error().kind(), ErrorKind::MissingField);
    EXPECT_THAT(meta.error().to_string(), HasSubstr(platform::base::concat("`", name, "`")));
  }
}

TEST(GltfLoaderSettings, FlagTexts) {
  const auto both = RenderAssetUsages::MAIN_WORLD | RenderAssetUsages::RENDER_WORLD;
  struct Case {
    std::string_view text;
    std::optional<RenderAssetUsages> usages;  // none: the read fails
  };
  // A text is split at each bar, blanks around a piece are dropped, and a piece is an exact name
  // or a hex number. A wholly blank text means no flags, but an empty piece beside a bar fails.
  // 0x3 is both flags, since 0x1 | 0x2 = 0x3, while 0x1FF needs nine bits and is refused.
  const Case cases[] = {
      {"", RenderAssetUsages::empty()},
      {"   ", RenderAssetUsages::empty()},
      {"MAIN_WORLD|RENDER_WORLD", both},
      {" RENDER_WORLD |MAIN_WORLD ", both},
      {"0x3", both},
      {"0x2 | MAIN_WORLD", both},
      {"main_world", std::nullopt},
      {"MAIN_WORLD|", std::nullopt},
      {"|", std::nullopt},
      {"MAIN_WORLD RENDER_WORLD", std::nullopt},
      {"0x", std::nullopt},
      {"0x1FF", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string fields(REQUIRED);
    // The 14 covers the twelve letters of RENDER_WORLD and its two quotes. The first match belongs
    // to load_meshes, the field compared below.
    fields.replace(fields.find("\"RENDER_WORLD\""), 14, platform::base::concat("\"", c.text, "\""));
    auto meta = GltfMeta::deserialize(meta_with("(" + fields + ")"));
    // Fatal on purpose: the branches below read the value or the error, and only one of them
    // exists.
    ASSERT_EQ(meta.has_value(), c.usages.has_value());
    if (c.usages) {
      EXPECT_EQ(settings_of(*meta).load_meshes, *c.usages);
    } else {
      EXPECT_EQ(meta.error().kind(), DeserializeMetaError::Kind::Settings);
      EXPECT_TRUE(meta.error().error().position().has_value());
    }
  }
}

TEST(GltfLoaderSettings, MalformedSettingsFailWithThePositionedReaderError) {
  const std::string required(REQUIRED);
  struct Case {
    std::string settings;
    ErrorKind kind;
  };
  // The expected kinds also fix the order of the checks. A second load_lights with the value 1 is
  // reported as a duplicate and not as a wrong type, so the name is judged before its value. A
  // record name may be left out, but a wrong one is a syntax error, and an optional field needs
  // its value wrapped in Some.
  const Case cases[] = {
      {"(" + required + ", load_cameras: true)", ErrorKind::DuplicateField},
      {"ImageLoaderSettings(" + required + ")", ErrorKind::Syntax},
      {"(" + required + ", default_sampler: Some(()))", ErrorKind::MissingField},
      {"(" + required + ", use_model_forward_direction: true)", ErrorKind::InvalidType},
      {"(" + required + ", future_option: [1, 2)", ErrorKind::Syntax},
      {"[" + required + "]", ErrorKind::InvalidType},
      {"(load_meshes: \"MAIN_WORLD\", load_materials: (\"\"), load_cameras: true, load_lights: true, "
       "load_animations: true, include_source: true, override_sampler: true)",
       ErrorKind::InvalidType},
      {"(" + required + ", load_lights: 1)", ErrorKind::DuplicateField},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    auto meta = GltfMeta::deserialize(meta_with(c.settings));
    ASSERT_FALSE(meta.has_value());
    EXPECT_EQ(meta.error().error().kind(), c.kind) << meta.error().to_string();
    EXPECT_TRUE(meta.error().error().position().has_value());
  }
}

TEST(GltfLoaderSettings, TruncatedAndHostileTextsFailAsValues) {
  // Every proper prefix of the default meta is cut short somewhere.
  for (std::size_t length = 0; length < DEFAULT_META.size(); ++length) {
    auto meta = GltfMeta::deserialize(DEFAULT_META.substr(0, length));
    ASSERT_FALSE(meta.has_value()) << length;
    EXPECT_TRUE(meta.error().error().position().has_value());
  }
  // Nesting far past the reader's limit inside a skipped field, and an endless-looking open bracket.
  const std::string deep = "(" + std::string(REQUIRED) + ", extra: " + std::string(100000, '[') + ")";
  EXPECT_FALSE(GltfMeta::deserialize(meta_with(deep)).has_value());
  // The same idea through a known field, whose value is decoded and not skipped.
  const std::string sampler =
      "(" + std::string(REQUIRED) + ", default_sampler: Some(" + std::string(5000, '(') + ")";
  EXPECT_FALSE(GltfMeta::deserialize(meta_with(sampler)).has_value());
  // Bytes that are not UTF-8 inside a flag text, and a NUL in the middle of the record.
  std::string bad_utf8 = "(" + std::string(REQUIRED) + ")";
  // Only the first letter of the flag name is replaced by the single byte, so the quotes and the
  // rest of the record stay well formed.
  bad_utf8.replace(bad_utf8.find("RENDER_WORLD"), 1, "\xff");
  EXPECT_FALSE(GltfMeta::deserialize(meta_with(bad_utf8)).has_value());
  std::string with_nul = meta_with("(" + std::string(REQUIRED) + ")");
  // The string carries its own length, so the NUL does not end it; the reader sees it as a
  // character inside a field name.
  with_nul[with_nul.find("load_cameras")] = '\0';
  EXPECT_FALSE(GltfMeta::deserialize(with_nul).has_value());
}

TEST(GltfLoaderSettings, ProcessAndIgnoreActionsCarryNoLoaderSettings) {
  for (std::string_view text :
       {"(meta_format_version: \"1.0\", asset: Ignore)",
        "(meta_format_version: \"1.0\", asset: Process(processor: \"p\", settings: ()))"}) {
    SCOPED_TRACE(text);
    auto dyn = kelvra_asset::deserialize_meta<GltfLoaderSettings>(
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    ASSERT_TRUE(dyn.has_value()) << dyn.error().to_string();
    // An empty result is how a caller tells that the record holds no Load action; default settings
    // would look like a real choice.
    EXPECT_FALSE((*dyn)->loader_settings().has_value());
  }
}

}  // namespace kelvra_gltf::loader::gltf_loader_settings_test
