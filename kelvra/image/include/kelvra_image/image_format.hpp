#pragma once

// The image file formats the engine reads, module kelvra_image::image, and how a caller names the
// format of a byte buffer: a MIME type, a file extension or the format itself.
//
// Formats known by name only (BMP, GIF, TIFF, WebP, ...) are recognised by their extensions and
// MIME types: each lookup that meets one logs `feature "<word>" is not enabled` at warn level
// under the target "kelvra_image::image" and finds no format.

#include "kelvra_image/image.hpp"

#include <platform/base/expected.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace platform::image {
enum class DecoderFormat : std::uint8_t;
}  // namespace platform::image

namespace kelvra_image::image {

// The log target of the image record and its decoding.
inline constexpr std::string_view IMAGE_LOG_TARGET = "kelvra_image::image";

// `Jpeg`, `Ktx2` or `Png`; used as an enum (`ImageFormat::Png`, `switch`).
class ImageFormat {
 public:
  enum Value : std::uint8_t { Jpeg, Ktx2, Png };

  constexpr ImageFormat(Value value) noexcept : value_(value) {}  // NOLINT: a value of the enum
  constexpr operator Value() const noexcept { return value_; }    // NOLINT: switches on it

  // The extension, lower-cased in ASCII and compared whole: "jpg", "jpeg", "ktx2", "png".
  [[nodiscard]] static std::optional<ImageFormat> from_extension(std::string_view extension);
  // The MIME type, lower-cased in ASCII and compared whole: "image/jpeg", "image/ktx2", "image/png".
  [[nodiscard]] static std::optional<ImageFormat> from_mime_type(std::string_view mime_type);
  // The decoding library's format: PNG and JPEG map; the known-but-not-built ones warn.
  [[nodiscard]] static std::optional<ImageFormat> from_decoder_format(platform::image::DecoderFormat format);

  // "Jpeg", "Ktx2", "Png": the debug and settings-text name.
  [[nodiscard]] std::string_view name() const noexcept;

 private:
  Value value_;
};

// How a caller names the type of a byte buffer: `MimeType`, `Extension` (without the dot) or
// `Format`.
class ImageType {
 public:
  struct MimeType {
    std::string text;
    friend bool operator==(const MimeType&, const MimeType&) = default;
  };
  struct Extension {
    std::string text;
    friend bool operator==(const Extension&, const Extension&) = default;
  };
  struct Format {
    ImageFormat format;
    friend bool operator==(const Format&, const Format&) = default;
  };

  ImageType(MimeType mime_type) : value(std::move(mime_type)) {}   // NOLINT: one variant
  ImageType(Extension extension) : value(std::move(extension)) {}  // NOLINT: one variant
  ImageType(Format format) : value(format) {}                      // NOLINT: one variant

  [[nodiscard]] static ImageType mime_type(std::string text) { return MimeType{std::move(text)}; }
  [[nodiscard]] static ImageType extension(std::string text) { return Extension{std::move(text)}; }
  [[nodiscard]] static ImageType format(ImageFormat format) { return Format{format}; }

  // The format named; an unknown MIME type or extension is `InvalidImageMimeType` or
  // `InvalidImageExtension` carrying the caller's text unchanged.
  [[nodiscard]] platform::base::Expected<ImageFormat, TextureError> to_image_format() const;

  friend bool operator==(const ImageType&, const ImageType&) = default;

  std::variant<MimeType, Extension, Format> value;
};

}  // namespace kelvra_image::image

namespace kelvra_image {
using image::ImageFormat;
using image::ImageType;
}  // namespace kelvra_image
