/*
 * Checks the mapping of file extensions, MIME types and decoder formats to ImageFormat, together
 * with the warning that is logged for a format that is known but not enabled. The lookup tables
 * run through check_lookups, which captures the log around each lookup and compares both the
 * result and the warnings. The last test covers ImageType::to_image_format, which turns a failed
 * lookup into an error holding the caller's text.
 */
#include "kelvra_image/image_format.hpp"

#include <platform/image/decode.hpp>
#include <platform/log/log.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kelvra_image::image::image_format_test {

using platform::image::DecoderFormat;

// The warn-level texts logged under the image target.
std::vector<std::string> image_warnings(const platform::log::CaptureLogs& logs) {
  std::vector<std::string> out;
  for (const auto& record : logs.records()) {
    // The target is checked as well as the level, so warnings logged under other targets do not
    // disturb the exact comparisons in the tests.
    if (record.level == platform::log::Level::Warn && record.target == IMAGE_LOG_TARGET) {
      out.push_back(record.message);
    }
  }
  return out;
}

// For "tiff" this gives: feature "tiff" is not enabled. Messages are compared whole, so a change
// of wording in the library must be made here too.
std::string feature_warning(std::string_view word) {
  return "feature \"" + std::string(word) + "\" is not enabled";
}

// The two last fields separate three outcomes: a format means it is supported, a feature without a
// format means known but not enabled, and neither means the text is unknown and nothing is logged.
struct LookupCase {
  std::string text;
  std::optional<ImageFormat> format;
  std::string feature;  // empty: no warning
};

// The lookup comes in as a plain function pointer, so extensions and MIME types share the same
// checks.
void check_lookups(const std::vector<LookupCase>& cases,
                   std::optional<ImageFormat> (*lookup)(std::string_view)) {
  for (const LookupCase& c : cases) {
    // A new capture for each case, made before the lookup, so the records belong to this lookup
    // alone.
    const platform::log::CaptureLogs logs;
    EXPECT_EQ(lookup(c.text), c.format) << c.text;
    const std::vector<std::string> expected =
        c.feature.empty() ? std::vector<std::string>{} : std::vector<std::string>{feature_warning(c.feature)};
    // Comparing whole lists demands exactly one warning or none; a second copy of the right
    // message would fail.
    EXPECT_EQ(image_warnings(logs), expected) << c.text;
  }
}

TEST(ImageFormat, FromExtensionIgnoresAsciiCaseAndWarnsOnceForKnownFormatsNotBuilt) {
  const std::optional<ImageFormat> none;
  // Several extensions can share one feature word, as pam, pbm, pgm and ppm do with "pnm". The
  // text is matched whole: a trailing space, a leading dot or a shortened "jpe" makes it unknown,
  // and unknown texts give no warning.
  check_lookups(
      {
          {"png", ImageFormat::Png, ""},
          {"PNG", ImageFormat::Png, ""},
          {"Png", ImageFormat::Png, ""},
          {"jpg", ImageFormat::Jpeg, ""},
          {"JPG", ImageFormat::Jpeg, ""},
          {"JpEg", ImageFormat::Jpeg, ""},
          {"KTX2", ImageFormat::Ktx2, ""},
          {"basis", none, "basis-universal"},
          {"bmp", none, "bmp"},
          {"dds", none, "dds"},
          {"ff", none, "ff"},
          {"farbfeld", none, "ff"},
          {"gif", none, "gif"},
          {"exr", none, "exr"},
          {"hdr", none, "hdr"},
          {"ico", none, "ico"},
          {"pam", none, "pnm"},
          {"pbm", none, "pnm"},
          {"pgm", none, "pnm"},
          {"ppm", none, "pnm"},
          {"qoi", none, "qoi"},
          {"tga", none, "tga"},
          {"TIF", none, "tiff"},
          {"tiff", none, "tiff"},
          {"webp", none, "webp"},
          {"", none, ""},
          {"png ", none, ""},
          {".png", none, ""},
          {"jpe", none, ""},
          {"p\xC3\xA9ng", none, ""},
          // Only A to Z fold: the Kelvin sign is not "k".
          {"\xE2\x84\xAA"
           "tx2",
           none, ""},
      },
      &ImageFormat::from_extension);
}

TEST(ImageFormat, FromMimeTypeTable) {
  const std::optional<ImageFormat> none;
  // The names differ from the extensions: "jpg" is a known extension but "image/jpg" is no known
  // MIME type, and "image/farbfeld" does not even warn. Parameters are not cut off, so "image/png;
  // charset=x" is unknown.
  check_lookups(
      {
          {"image/png", ImageFormat::Png, ""},
          {"IMAGE/PNG", ImageFormat::Png, ""},
          {"image/jpeg", ImageFormat::Jpeg, ""},
          {"image/ktx2", ImageFormat::Ktx2, ""},
          {"image/jpg", none, ""},
          {"image/basis", none, "basis-universal"},
          {"image/x-basis", none, "basis-universal"},
          {"image/bmp", none, "bmp"},
          {"image/x-bmp", none, "bmp"},
          {"image/vnd-ms.dds", none, "dds"},
          {"image/gif", none, "gif"},
          {"image/x-exr", none, "exr"},
          {"image/vnd.radiance", none, "hdr"},
          {"image/x-icon", none, "ico"},
          {"image/x-portable-bitmap", none, "pnm"},
          {"image/x-portable-graymap", none, "pnm"},
          {"image/x-portable-pixmap", none, "pnm"},
          {"image/x-portable-anymap", none, "pnm"},
          {"image/qoi", none, "qoi"},
          {"image/x-qoi", none, "qoi"},
          {"image/x-targa", none, "tga"},
          {"image/x-tga", none, "tga"},
          {"image/tiff", none, "tiff"},
          {"image/webp", none, "webp"},
          {"image/farbfeld", none, ""},
          {"", none, ""},
          {"image/png; charset=x", none, ""},
      },
      &ImageFormat::from_mime_type);
}

TEST(ImageFormat, FromDecoderFormat) {
  struct Case {
    DecoderFormat decoded;
    std::optional<ImageFormat> format;
    std::string feature;
  };
  const std::optional<ImageFormat> none;
  // Avif and Pcx have neither a format nor a feature word, so they give an empty result in
  // silence, unlike the other formats that are not supported.
  const Case cases[] = {
      {DecoderFormat::Png, ImageFormat::Png, ""},
      {DecoderFormat::Jpeg, ImageFormat::Jpeg, ""},
      {DecoderFormat::Gif, none, "gif"},
      {DecoderFormat::WebP, none, "webp"},
      {DecoderFormat::Pnm, none, "pnm"},
      {DecoderFormat::Tiff, none, "tiff"},
      {DecoderFormat::Tga, none, "tga"},
      {DecoderFormat::Dds, none, "dds"},
      {DecoderFormat::Bmp, none, "bmp"},
      {DecoderFormat::Ico, none, "ico"},
      {DecoderFormat::Hdr, none, "hdr"},
      {DecoderFormat::OpenExr, none, "exr"},
      {DecoderFormat::Farbfeld, none, "ff"},
      {DecoderFormat::Qoi, none, "qoi"},
      {DecoderFormat::Avif, none, ""},
      {DecoderFormat::Pcx, none, ""},
  };
  for (const Case& c : cases) {
    const platform::log::CaptureLogs logs;
    EXPECT_EQ(ImageFormat::from_decoder_format(c.decoded), c.format) << static_cast<int>(c.decoded);
    const std::vector<std::string> expected =
        c.feature.empty() ? std::vector<std::string>{} : std::vector<std::string>{feature_warning(c.feature)};
    EXPECT_EQ(image_warnings(logs), expected) << static_cast<int>(c.decoded);
  }
}

TEST(ImageType, ToImageFormatKeepsTheCallersTextInItsErrors) {
  using K = TextureError::Kind;
  {
    // The inner block ends this capture before the next one begins, which keeps the webp warning
    // out of the check for silence at the end.
    const platform::log::CaptureLogs logs;
    const auto webp = ImageType::extension("WEBP").to_image_format();
    ASSERT_FALSE(webp.has_value());
    // The lookup ignores case, but the error repeats "WEBP" as given, while the warning uses the
    // feature's own spelling, "webp".
    EXPECT_EQ(webp.error(), TextureError::with_text(K::InvalidImageExtension, "WEBP"));
    EXPECT_EQ(image_warnings(logs), std::vector<std::string>{feature_warning("webp")});
  }
  const platform::log::CaptureLogs logs;
  const auto mime = ImageType::mime_type("Image/JPG").to_image_format();
  ASSERT_FALSE(mime.has_value());
  EXPECT_EQ(mime.error(), TextureError::with_text(K::InvalidImageMimeType, "Image/JPG"));
  EXPECT_EQ(ImageType::mime_type("Image/PNG").to_image_format().value(), ImageFormat::Png);
  EXPECT_EQ(ImageType::extension("jpeg").to_image_format().value(), ImageFormat::Jpeg);
  EXPECT_EQ(ImageType::format(ImageFormat::Ktx2).to_image_format().value(), ImageFormat::Ktx2);
  // One capture spans the four lookups above. None may warn: "Image/JPG" is unknown rather than
  // not enabled, and the others succeed.
  EXPECT_TRUE(image_warnings(logs).empty());
}

}  // namespace kelvra_image::image::image_format_test
