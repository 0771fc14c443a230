/*
 * Pins the text form of the image loader's settings inside an asset meta record: what is written
 * to the letter, what is read back, and the message for each way of getting it wrong. Small
 * helpers assemble the texts from the inside out, a sampler descriptor within settings within a
 * full meta record, so that a case states only the part it is about. Most tests then call
 * ImageMeta::deserialize on the result, and the first also goes through the type-erased loader.
 */
#include "kelvra_image/image_loader.hpp"

#include <kelvra_asset/meta.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra_image::image_loader::image_loader_settings_test {

using ImageMeta = kelvra_asset::AssetMeta<ImageLoaderSettings>;
using kelvra_asset::RenderAssetUsages;

// Compared byte for byte with the serializer's output, so the indentation, the comma after each
// last field and the missing newline at the end all count.
constexpr std::string_view DEFAULT_META =
    "(\n"
    "    meta_format_version: \"1.0\",\n"
    "    asset: Load(\n"
    "        loader: \"kelvra_image::image_loader::ImageLoader\",\n"
    "        settings: (\n"
    "            format: FromExtension,\n"
    "            is_srgb: true,\n"
    "            sampler: Default,\n"
    "            asset_usage: (\"MAIN_WORLD | RENDER_WORLD\"),\n"
    "        ),\n"
    "    ),\n"
    ")";

// The settings part of a meta text at its indentation, from `(` to `)`.
constexpr std::string_view DESCRIPTOR_SETTINGS =
    "(\n"
    "            format: Format(Png),\n"
    "            is_srgb: false,\n"
    "            sampler: Descriptor((\n"
    "                label: None,\n"
    "                address_mode_u: Repeat,\n"
    "                address_mode_v: Repeat,\n"
    "                address_mode_w: ClampToEdge,\n"
    "                mag_filter: Linear,\n"
    "                min_filter: Linear,\n"
    "                mipmap_filter: Linear,\n"
    "                lod_min_clamp: 0.0,\n"
    "                lod_max_clamp: 32.0,\n"
    "                compare: Some(LessEqual),\n"
    "                anisotropy_clamp: 16,\n"
    "                border_color: None,\n"
    "            )),\n"
    "            asset_usage: (\"RENDER_WORLD\"),\n"
    "        )";

// Puts the settings in as they are, without indenting them. DESCRIPTOR_SETTINGS therefore carries
// its own deeper indentation, while one-line settings are good only for reading.
std::string with_settings(std::string_view settings) {
  return "(\n    meta_format_version: \"1.0\",\n    asset: Load(\n        loader: "
         "\"kelvra_image::image_loader::ImageLoader\",\n        settings: " +
         std::string(settings) + ",\n    ),\n)";
}

// Settings with every field given, `usage` as the flag text and `sampler` as written.
std::string settings_with(std::string_view usage, std::string_view sampler = "Default") {
  // `usage` lands between the quotes, so callers pass the bare flags; `sampler` is inserted raw
  // and can be any text, a malformed one included.
  return with_settings("(format: Guess, is_srgb: true, sampler: " + std::string(sampler) +
                       ", asset_usage: (\"" + std::string(usage) + "\"))");
}

// A descriptor with `fields` (the required ones unless left out by the caller).
std::string descriptor(std::string_view fields) { return "Descriptor((" + std::string(fields) + "))"; }
// anisotropy_clamp is required too but is left out here. Callers append it themselves, which lets
// the failure table test its absence and an oversized value with the same constant.
constexpr std::string_view REQUIRED_FIELDS =
    "address_mode_u: Repeat, address_mode_v: Repeat, address_mode_w: ClampToEdge, mag_filter: Linear, "
    "min_filter: Linear, mipmap_filter: Linear, lod_min_clamp: 0.0, lod_max_clamp: 32.0";

std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

TEST(ImageLoaderSettingsText, BothSamplesAreWrittenExactlyAndReadBack) {
  const kelvra_asset::ErasedAssetLoaderOf<ImageLoader> erased{ImageLoader(CompressedFormatSupport())};
  const auto meta = erased.default_meta();
  EXPECT_EQ(text_of(meta->serialize()), DEFAULT_META);
  // The record names its loader by the same type name that the erased loader reports.
  EXPECT_EQ(meta->downcast<ImageMeta>()->asset.load()->loader, erased.type_name());

  ImageLoaderSettings settings;
  settings.format = ImageFormatSetting::Format{image::ImageFormat::Png};
  settings.is_srgb = false;
  // The label, address_mode_w and border_color are not set, so the expected text also pins their
  // defaults: None, ClampToEdge and None.
  image::ImageSamplerDescriptor d;
  d.address_mode_u = image::ImageAddressMode::Repeat;
  d.address_mode_v = image::ImageAddressMode::Repeat;
  d.mag_filter = image::ImageFilterMode::Linear;
  d.min_filter = image::ImageFilterMode::Linear;
  d.mipmap_filter = image::ImageFilterMode::Linear;
  d.lod_min_clamp = 0.0F;
  d.lod_max_clamp = 32.0F;
  d.compare = image::ImageCompareFunction::LessEqual;
  d.anisotropy_clamp = 16;
  settings.sampler = ImageSampler::descriptor(d);
  settings.asset_usage = RenderAssetUsages::RENDER_WORLD;
  const ImageMeta written = ImageMeta::default_load(erased.type_name(), settings);
  EXPECT_EQ(text_of(written.serialize()), with_settings(DESCRIPTOR_SETTINGS));

  for (const std::string& text : {std::string(DEFAULT_META), with_settings(DESCRIPTOR_SETTINGS)}) {
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    const auto read = erased.deserialize_meta(bytes);
    ASSERT_TRUE(read.has_value()) << read.error().to_string();
    // Reading and writing again must give the same text, so nothing is lost or reordered on the
    // way.
    EXPECT_EQ(text_of((*read)->serialize()), text);
  }
  // The loop above compares texts only. This compares the values, so a reader and a writer that
  // make matching mistakes do not pass.
  EXPECT_EQ(ImageMeta::deserialize(with_settings(DESCRIPTOR_SETTINGS))->asset.load()->settings, settings);
}

TEST(ImageLoaderSettingsText, UsageFlagTextReadsAndWritesBack) {
  // The two named flags take the bits 1 and 2, so 4 has no name; from_bits_retain keeps it all the
  // same.
  const RenderAssetUsages unnamed = RenderAssetUsages::from_bits_retain(4);
  struct Case {
    std::string_view text;
    RenderAssetUsages usage;
    std::string_view written;
  };
  // Reading accepts any order, repeats and spaces around names, and writing gives one fixed form:
  // named flags first, then the remaining bits as one lowercase hex number. For 0xFF the names
  // cover 0x3, which leaves 0xfc. Blank text means no flags.
  const Case cases[] = {
      {"", RenderAssetUsages::empty(), ""},
      {"   ", RenderAssetUsages::empty(), ""},
      {"RENDER_WORLD | MAIN_WORLD", RenderAssetUsages::all(), "MAIN_WORLD | RENDER_WORLD"},
      {"  MAIN_WORLD  ", RenderAssetUsages::MAIN_WORLD, "MAIN_WORLD"},
      {"MAIN_WORLD|MAIN_WORLD", RenderAssetUsages::MAIN_WORLD, "MAIN_WORLD"},
      {"0x4", unnamed, "0x4"},
      {"MAIN_WORLD | 0x4", RenderAssetUsages::MAIN_WORLD | unnamed, "MAIN_WORLD | 0x4"},
      {"0x3", RenderAssetUsages::all(), "MAIN_WORLD | RENDER_WORLD"},
      {"0xFF", RenderAssetUsages::from_bits_retain(0xFF), "MAIN_WORLD | RENDER_WORLD | 0xfc"},
  };
  for (const Case& c : cases) {
    const auto read = ImageMeta::deserialize(settings_with(c.text));
    ASSERT_TRUE(read.has_value()) << c.text << ": " << read.error().to_string();
    EXPECT_EQ(read->asset.load()->settings.asset_usage, c.usage) << c.text;
    // The search text includes the quotes on both sides, so the whole flag text must match and not
    // just a part of it.
    EXPECT_NE(text_of(read->serialize()).find("asset_usage: (\"" + std::string(c.written) + "\"),"),
              std::string::npos)
        << c.text;
  }
  // The record's own name may stand before the parenthesis.
  const auto named = ImageMeta::deserialize(with_settings(
      "(format: Guess, is_srgb: true, sampler: Default, asset_usage: RenderAssetUsages(\"MAIN_WORLD\",))"));
  ASSERT_TRUE(named.has_value()) << named.error().to_string();
}

TEST(ImageLoaderSettingsText, EachFailureHasItsMessage) {
  const std::string required(REQUIRED_FIELDS);
  struct Case {
    std::string text;
    std::string_view message;
  };
  // Some rows differ from a valid text by very little. 0x100 fails where 0xFF reads, because it
  // needs a ninth bit. "Descriptor(label: ...)" lacks the second pair of parentheses that the
  // struct inside the variant needs. An optional field takes Some(...), so a bare string is
  // refused. The duplicate lod_min_clamp repeats one that REQUIRED_FIELDS already holds.
  const Case cases[] = {
      {settings_with("MAIN_WORLD || RENDER_WORLD"), "encountered empty flag"},
      {settings_with("MAIN_WORLD |"), "encountered empty flag"},
      {settings_with("main_world"), "unrecognized named flag `main_world`"},
      {settings_with("0x100"), "invalid hex flag `100`"},
      {settings_with("0xg"), "invalid hex flag `g`"},
      {with_settings("(format: Guess, is_srgb: true, sampler: Default, asset_usage: \"MAIN_WORLD\")"),
       "Expected opening `(` for struct `RenderAssetUsages`"},
      {with_settings("(format: Guess, is_srgb: true, sampler: Default)"),
       "Unexpected missing field named `asset_usage` in `ImageLoaderSettings`"},
      {with_settings("(is_srgb: true, asset_usage: (\"\"))"),
       "Unexpected missing field named `format` in `ImageLoaderSettings`"},
      {settings_with("", descriptor("label: None")),
       "Unexpected missing field named `address_mode_u` in `ImageSamplerDescriptor`"},
      {settings_with("", descriptor(required)),
       "Unexpected missing field named `anisotropy_clamp` in `ImageSamplerDescriptor`"},
      {settings_with("", descriptor(required + ", anisotropy_clamp: 70000")), "Integer is out of bounds"},
      {settings_with("", "Descriptor(label: None, " + required + ", anisotropy_clamp: 1)"),
       "Expected struct `ImageSamplerDescriptor` but found `label`"},
      {settings_with("", descriptor(required + ", anisotropy_clamp: 1, compare: Some(Sometimes)")),
       "Unexpected variant named `Sometimes` in enum `ImageCompareFunction`, expected one of `Never`, "
       "`Less`, "
       "`Equal`, `LessEqual`, `Greater`, `NotEqual`, `GreaterEqual`, or `Always` instead"},
      {settings_with("", descriptor(required + ", anisotropy_clamp: 1, label: \"a\"")), "Expected option"},
      {settings_with("", descriptor("address_mode_u: Repeat, address_mode_v: Repeat, address_mode_w: "
                                    "ClampToEdge, mag_filter: Cubic")),
       "Unexpected variant named `Cubic` in enum `ImageFilterMode`, expected either `Nearest` or `Linear` "
       "instead"},
      {settings_with("", descriptor(required + ", anisotropy_clamp: 1, lod_min_clamp: 0.0")),
       "Unexpected duplicate field named `lod_min_clamp` in `ImageSamplerDescriptor`"},
      {settings_with("", "Mirror"),
       "Unexpected variant named `Mirror` in enum `ImageSampler`, expected either `Default` or `Descriptor` "
       "instead"},
      {settings_with("", "Descriptor"), "Expected opening `(`"},
      {with_settings("(format: Format(Bmp), is_srgb: true, sampler: Default, asset_usage: (\"\"))"),
       "Unexpected variant named `Bmp` in enum `ImageFormat`, expected one of `Jpeg`, `Ktx2`, or `Png` "
       "instead"},
      {with_settings("(format: Format, is_srgb: true, sampler: Default, asset_usage: (\"\"))"),
       "Expected opening `(`"},
      {with_settings("(format: Format(Png, Jpeg), is_srgb: true, sampler: Default, asset_usage: (\"\"))"),
       "Expected closing `)`"},
      {with_settings("(format: Sniff, is_srgb: true, sampler: Default, asset_usage: (\"\"))"),
       "Unexpected variant named `Sniff` in enum `ImageFormatSetting`, expected one of `FromExtension`, "
       "`Format`, or `Guess` instead"},
      {with_settings("(format: Guess, is_srgb: yes, sampler: Default, asset_usage: (\"\"))"),
       "Expected boolean"},
  };
  for (const Case& c : cases) {
    const auto read = ImageMeta::deserialize(c.text);
    ASSERT_FALSE(read.has_value()) << c.text;
    // The message is compared without its position, which is checked on its own, so the rows need
    // no line or column numbers.
    EXPECT_EQ(read.error().error().message(), c.message) << c.text;
    EXPECT_TRUE(read.error().error().position().has_value()) << c.text;
  }

  // A Format with a comma after the format name reads; a descriptor without its optional fields
  // reads them as none.
  const auto comma = ImageMeta::deserialize(with_settings(
      "(format: Format(Ktx2,), is_srgb: true, sampler: " + descriptor(required + ", anisotropy_clamp: 1") +
      ", asset_usage: (\"\"))"));
  ASSERT_TRUE(comma.has_value()) << comma.error().to_string();
  const ImageLoaderSettings& settings = comma->asset.load()->settings;
  EXPECT_EQ(settings.format, ImageFormatSetting(ImageFormatSetting::Format{image::ImageFormat::Ktx2}));
  // Fatal if null, because the checks below read through this pointer.
  ASSERT_NE(settings.sampler.get_descriptor(), nullptr);
  EXPECT_FALSE(settings.sampler.get_descriptor()->label.has_value());
  EXPECT_FALSE(settings.sampler.get_descriptor()->compare.has_value());
  EXPECT_FALSE(settings.sampler.get_descriptor()->border_color.has_value());
}

TEST(ImageLoaderSettingsText, EveryTruncationOfTheDescriptorSampleFailsCleanly) {
  const std::string text = with_settings(DESCRIPTOR_SETTINGS);
  // Runs from the empty text up to the one that lacks just the final parenthesis. The full length
  // is left out, since the whole text is valid, as the first test shows.
  for (std::size_t n = 0; n < text.size(); ++n) {
    const auto read = ImageMeta::deserialize(text.substr(0, n));
    // The length goes into the failure message, so the prefix that was wrongly accepted can be
    // found at once.
    ASSERT_FALSE(read.has_value()) << "a prefix of " << n << " bytes read";
    EXPECT_TRUE(read.error().error().position().has_value()) << text.substr(0, n);
  }
}

}  // namespace kelvra_image::image_loader::image_loader_settings_test
