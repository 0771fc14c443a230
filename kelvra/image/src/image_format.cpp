/*
 * Resolves file extensions, MIME types and decoder formats to the image formats that can be
 * loaded. Each route produces a FormatLookup and passes it to resolve_lookup, which logs a warning
 * when the format is recognised but its feature is missing. ImageType::to_image_format sits on top
 * and turns a failed lookup into a TextureError that carries the text.
 */
#include "kelvra_image/image_format.hpp"

#include <platform/image/decode.hpp>
#include <platform/log/log.hpp>

#include <string>

namespace kelvra_image::image {

namespace {

// What a lookup found: a format, a known format this build lacks (its feature word), or nothing.
struct FormatLookup {
  // Three states are used: a format with an empty feature word, no format with a feature word, and
  // both empty. missing_feature views a string literal, so copies of the struct own nothing.
  std::optional<ImageFormat> format;
  std::string_view missing_feature;
};

// Changes only A to Z and does not depend on the locale; other bytes, those of UTF-8 sequences
// included, pass unchanged.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The warning does not change the outcome: a recognised but missing format returns none just like
// an unknown name, and only the log tells them apart.
std::optional<ImageFormat> resolve_lookup(const FormatLookup& found) {
  if (!found.missing_feature.empty()) {
    platform::log::warn(IMAGE_LOG_TARGET, "feature \"{}\" is not enabled", found.missing_feature);
  }
  return found.format;
}

struct NamedEntry {
  std::string_view name;
  FormatLookup result;
};

// Names must be in lower case and without a dot, since look_up_name lowers the input and compares
// the whole name. Aliases share a feature word: "ff" and "farbfeld" both report "ff".
constexpr NamedEntry EXTENSIONS[] = {
    {"jpg", {ImageFormat::Jpeg, {}}},
    {"jpeg", {ImageFormat::Jpeg, {}}},
    {"ktx2", {ImageFormat::Ktx2, {}}},
    {"png", {ImageFormat::Png, {}}},
    {"basis", {std::nullopt, "basis-universal"}},
    {"bmp", {std::nullopt, "bmp"}},
    {"dds", {std::nullopt, "dds"}},
    {"ff", {std::nullopt, "ff"}},
    {"farbfeld", {std::nullopt, "ff"}},
    {"gif", {std::nullopt, "gif"}},
    {"exr", {std::nullopt, "exr"}},
    {"hdr", {std::nullopt, "hdr"}},
    {"ico", {std::nullopt, "ico"}},
    {"pam", {std::nullopt, "pnm"}},
    {"pbm", {std::nullopt, "pnm"}},
    {"pgm", {std::nullopt, "pnm"}},
    {"ppm", {std::nullopt, "pnm"}},
    {"qoi", {std::nullopt, "qoi"}},
    {"tga", {std::nullopt, "tga"}},
    {"tif", {std::nullopt, "tiff"}},
    {"tiff", {std::nullopt, "tiff"}},
    {"webp", {std::nullopt, "webp"}},
};

// The whole text has to match, so a MIME type followed by parameters, such as "image/png; q=1", is
// not found.
constexpr NamedEntry MIME_TYPES[] = {
    {"image/jpeg", {ImageFormat::Jpeg, {}}},
    {"image/ktx2", {ImageFormat::Ktx2, {}}},
    {"image/png", {ImageFormat::Png, {}}},
    {"image/basis", {std::nullopt, "basis-universal"}},
    {"image/x-basis", {std::nullopt, "basis-universal"}},
    {"image/bmp", {std::nullopt, "bmp"}},
    {"image/x-bmp", {std::nullopt, "bmp"}},
    {"image/vnd-ms.dds", {std::nullopt, "dds"}},
    {"image/gif", {std::nullopt, "gif"}},
    {"image/x-exr", {std::nullopt, "exr"}},
    {"image/vnd.radiance", {std::nullopt, "hdr"}},
    {"image/x-icon", {std::nullopt, "ico"}},
    {"image/x-portable-bitmap", {std::nullopt, "pnm"}},
    {"image/x-portable-graymap", {std::nullopt, "pnm"}},
    {"image/x-portable-pixmap", {std::nullopt, "pnm"}},
    {"image/x-portable-anymap", {std::nullopt, "pnm"}},
    {"image/qoi", {std::nullopt, "qoi"}},
    {"image/x-qoi", {std::nullopt, "qoi"}},
    {"image/x-targa", {std::nullopt, "tga"}},
    {"image/x-tga", {std::nullopt, "tga"}},
    {"image/tiff", {std::nullopt, "tiff"}},
    {"image/webp", {std::nullopt, "webp"}},
};

// Stops at the first match, so a duplicate further down the table has no effect. "PNG" is lowered
// to "png" and gives Png, "gif" logs a warning and gives none, and an unlisted name gives none
// without a log line.
template <std::size_t N>
std::optional<ImageFormat> look_up_name(const NamedEntry (&table)[N], std::string_view text) {
  const std::string lower = ascii_lower(text);
  for (const NamedEntry& entry : table) {
    if (entry.name == lower) return resolve_lookup(entry.result);
  }
  return std::nullopt;
}

}  // namespace

std::optional<ImageFormat> ImageFormat::from_extension(std::string_view extension) {
  return look_up_name(EXTENSIONS, extension);
}

std::optional<ImageFormat> ImageFormat::from_mime_type(std::string_view mime_type) {
  return look_up_name(MIME_TYPES, mime_type);
}

// Only Png and Jpeg come out of this as formats, so Ktx2 has to be chosen by name or given
// directly.
std::optional<ImageFormat> ImageFormat::from_decoder_format(platform::image::DecoderFormat format) {
  using D = platform::image::DecoderFormat;
  const FormatLookup found = [&]() -> FormatLookup {
    switch (format) {
      case D::Png:
        return {ImageFormat::Png, {}};
      case D::Jpeg:
        return {ImageFormat::Jpeg, {}};
      case D::Gif:
        return {std::nullopt, "gif"};
      case D::WebP:
        return {std::nullopt, "webp"};
      case D::Pnm:
        return {std::nullopt, "pnm"};
      case D::Tiff:
        return {std::nullopt, "tiff"};
      case D::Tga:
        return {std::nullopt, "tga"};
      case D::Dds:
        return {std::nullopt, "dds"};
      case D::Bmp:
        return {std::nullopt, "bmp"};
      case D::Ico:
        return {std::nullopt, "ico"};
      case D::Hdr:
        return {std::nullopt, "hdr"};
      case D::OpenExr:
        return {std::nullopt, "exr"};
      case D::Farbfeld:
        return {std::nullopt, "ff"};
      case D::Qoi:
        return {std::nullopt, "qoi"};
      // No feature word belongs to these, so both fields stay empty and resolve_lookup returns
      // none without a warning.
      case D::Avif:
      case D::Pcx:
        break;
    }
    return {std::nullopt, {}};
  }();
  return resolve_lookup(found);
}

std::string_view ImageFormat::name() const noexcept {
  switch (value_) {
    case Jpeg:
      return "Jpeg";
    case Ktx2:
      return "Ktx2";
    case Png:
      return "Png";
  }
  return "Png";
}

// The error keeps the text as it was supplied, not in lower case, so the message shows what the
// caller wrote. A type that already holds a format skips the lookup and cannot fail.
platform::base::Expected<ImageFormat, TextureError> ImageType::to_image_format() const {
  using K = TextureError::Kind;
  if (const auto* mime = std::get_if<MimeType>(&value)) {
    if (auto format = ImageFormat::from_mime_type(mime->text)) return *format;
    return platform::base::Unexpected(TextureError::with_text(K::InvalidImageMimeType, mime->text));
  }
  if (const auto* extension = std::get_if<Extension>(&value)) {
    if (auto format = ImageFormat::from_extension(extension->text)) return *format;
    return platform::base::Unexpected(TextureError::with_text(K::InvalidImageExtension, extension->text));
  }
  return std::get<Format>(value).format;
}

}  // namespace kelvra_image::image
