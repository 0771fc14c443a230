#pragma once

// The image loader, module kelvra_image::image_loader: turns "jpg", "jpeg", "ktx2" and "png" files
// into `Image` assets through `Image::from_buffer`, with per-asset settings read from `.meta` text
// or set by code. Loads run on the IO task pool; one loader value serves them all and is only read.
//
// Settings text (the `settings` of a `Load` action):
//   (format: FromExtension, is_srgb: true, sampler: Default, asset_usage: ("MAIN_WORLD | RENDER_WORLD"))
// `format` is FromExtension, Guess, Format(Jpeg), Format(Ktx2) or Format(Png); `sampler` is Default
// or Descriptor((label: ..., address_mode_u: ClampToEdge, ...)). Reading takes the four fields in
// any order, each exactly once, and skips fields of other names.

#include "kelvra_image/compressed_format_support.hpp"
#include "kelvra_image/image.hpp"
#include "kelvra_image/image_format.hpp"
#include "kelvra_image/image_sampler.hpp"

#include <kelvra_asset/io/reader.hpp>
#include <kelvra_asset/io_errors.hpp>
#include <kelvra_asset/loader.hpp>
#include <kelvra_asset/render_asset.hpp>
#include <kelvra_reflect/type/type_path.hpp>
#include <kelvra_tasks/async.hpp>
#include <platform/base/expected.hpp>
#include <platform/gpu/format.hpp>
#include <platform/serial/form.hpp>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace kelvra_image::image_loader {

using image::CompressedFormatSupport;
using image::Image;
using image::ImageFormat;
using image::ImageSampler;
using image::TextureError;

// How a load chooses the file format: `FromExtension` (the path's extension), `Format` (the one
// given) or `Guess` (from the file's leading bytes).
class ImageFormatSetting {
 public:
  struct FromExtension {
    friend bool operator==(const FromExtension&, const FromExtension&) = default;
  };
  struct Format {
    ImageFormat format;
    friend bool operator==(const Format&, const Format&) = default;
  };
  struct Guess {
    friend bool operator==(const Guess&, const Guess&) = default;
  };

  ImageFormatSetting() = default;
  ImageFormatSetting(FromExtension v) : value(v) {}  // NOLINT: one variant
  ImageFormatSetting(Format v) : value(v) {}         // NOLINT: one variant
  ImageFormatSetting(Guess v) : value(v) {}          // NOLINT: one variant

  friend bool operator==(const ImageFormatSetting&, const ImageFormatSetting&) = default;

  std::variant<FromExtension, Format, Guess> value;
};

struct ImageLoaderSettings {
  ImageFormatSetting format;
  // The sRGB form of formats that have a linear and an sRGB form.
  bool is_srgb = true;
  ImageSampler sampler;
  kelvra_asset::RenderAssetUsages asset_usage;
  // Replaces the decoded image's texture format (its bytes are kept). Set only by code: it is
  // neither written to nor read from settings text.
  std::optional<platform::gpu::TextureFormat> texture_format;

  friend bool operator==(const ImageLoaderSettings&, const ImageLoaderSettings&) = default;
};

// A texture that did not decode, with the file it came from (without source and label).
struct FileTextureError {
  TextureError error;
  std::string path;

  // "Error reading image file {path}: {error}."
  [[nodiscard]] std::string to_string() const;
  // "FileTextureError { error: ..., path: \"...\" }"
  [[nodiscard]] std::string debug_string() const;
  friend bool operator==(const FileTextureError&, const FileTextureError&) = default;
};

// `Io` (reading the file's bytes failed) or `FileTexture`.
struct ImageLoaderError {
  std::variant<kelvra_asset::IoError, FileTextureError> value;

  [[nodiscard]] const kelvra_asset::IoError* io() const noexcept {
    return std::get_if<kelvra_asset::IoError>(&value);
  }
  [[nodiscard]] const FileTextureError* file_texture() const noexcept {
    return std::get_if<FileTextureError>(&value);
  }
  // "Failed to load image bytes: {io error}" or "Could not load texture file: {file texture error}".
  [[nodiscard]] std::string to_string() const;
  // "Io(...)" or "FileTexture(...)".
  [[nodiscard]] std::string debug_string() const;
};

class ImageLoader {
 public:
  using Asset = Image;
  using Settings = ImageLoaderSettings;
  using Error = ImageLoaderError;

  // "jpg", "jpeg", "ktx2", "png".
  static const std::span<const std::string_view> EXTENSIONS;

  explicit ImageLoader(CompressedFormatSupport supported_compressed_formats) noexcept
      : supported_compressed_formats_(supported_compressed_formats) {}

  [[nodiscard]] CompressedFormatSupport supported_compressed_formats() const noexcept {
    return supported_compressed_formats_;
  }
  [[nodiscard]] std::span<const std::string_view> extensions() const noexcept { return EXTENSIONS; }

  [[nodiscard]] kelvra_tasks::Async<platform::base::Expected<Image, ImageLoaderError>> load(
      kelvra_asset::io::Reader& reader, const ImageLoaderSettings& settings,
      kelvra_asset::LoadContext& context) const;

  // The decoding step of a load, on bytes already read: `path` is the file's path without source
  // and label.
  [[nodiscard]] platform::base::Expected<Image, ImageLoaderError> decode(std::span<const std::uint8_t> bytes,
                                                                         const ImageLoaderSettings& settings,
                                                                         std::string_view path) const;

 private:
  CompressedFormatSupport supported_compressed_formats_;
};

}  // namespace kelvra_image::image_loader

namespace kelvra_image {
using image_loader::ImageLoader;
using image_loader::ImageLoaderSettings;
}  // namespace kelvra_image

namespace kelvra_image::image_loader::image_loader_path {
inline constexpr kelvra_reflect::NamedPath LOADER =
    KELVRA_NAMED_PATH("kelvra_image::image_loader", "ImageLoader");
inline constexpr kelvra_reflect::NamedPath SETTINGS =
    KELVRA_NAMED_PATH("kelvra_image::image_loader", "ImageLoaderSettings");
}  // namespace kelvra_image::image_loader::image_loader_path

template <>
struct kelvra_reflect::TypePath<kelvra_image::image_loader::ImageLoader>
    : kelvra_reflect::NamedTypePath<kelvra_image::image_loader::image_loader_path::LOADER> {};
template <>
struct kelvra_reflect::TypePath<kelvra_image::image_loader::ImageLoaderSettings>
    : kelvra_reflect::NamedTypePath<kelvra_image::image_loader::image_loader_path::SETTINGS> {};

// The settings-text forms of the loader settings and of what they hold.
#define KELVRA_IMAGE_SETTINGS_FORM(TYPE)                    \
  template <>                                               \
  struct platform::serial::Form<TYPE> {                     \
    static Status write(const TYPE& value, Writer& writer); \
    static Result<TYPE> read(Reader& reader);               \
  }
KELVRA_IMAGE_SETTINGS_FORM(kelvra_image::image::ImageFormat);
KELVRA_IMAGE_SETTINGS_FORM(kelvra_image::image::ImageAddressMode);
KELVRA_IMAGE_SETTINGS_FORM(kelvra_image::image::ImageFilterMode);
KELVRA_IMAGE_SETTINGS_FORM(kelvra_image::image::ImageCompareFunction);
KELVRA_IMAGE_SETTINGS_FORM(kelvra_image::image::ImageSamplerBorderColor);
KELVRA_IMAGE_SETTINGS_FORM(kelvra_image::image::ImageSamplerDescriptor);
KELVRA_IMAGE_SETTINGS_FORM(kelvra_image::image::ImageSampler);
KELVRA_IMAGE_SETTINGS_FORM(kelvra_image::image_loader::ImageFormatSetting);
KELVRA_IMAGE_SETTINGS_FORM(kelvra_image::image_loader::ImageLoaderSettings);
#undef KELVRA_IMAGE_SETTINGS_FORM
