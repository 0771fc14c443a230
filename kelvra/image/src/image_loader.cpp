/*
 * Loads an image asset: load reads the whole stream into memory, and decode picks an image type
 * from the settings and hands the bytes to Image::from_buffer. Failures travel as
 * ImageLoaderError, which holds either the read error or a texture error joined with the file's
 * path. decode does no reading of its own, so it also works on bytes already in memory.
 */
#include "kelvra_image/image_loader.hpp"

#include <platform/image/decode.hpp>

#include <fmt/format.h>

#include <array>
#include <utility>

namespace kelvra_image::image_loader {

namespace {

// These are the names that ImageFormat::from_extension resolves to a format; keep the two in step
// when support for a format changes.
constexpr std::array<std::string_view, 4> LOADER_EXTENSIONS = {"jpg", "jpeg", "ktx2", "png"};

// The text after the last dot of the path's file name; none when the name has no dot.
std::optional<std::string_view> file_extension(std::string_view path) {
  // Cutting at the last slash first keeps a dot in a directory name out of it: "v1.2/wood" has no
  // extension, while "a/wood.tar.png" gives "png". A name ending in a dot gives an empty
  // extension, not none.
  const std::size_t slash = path.find_last_of('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos) return std::nullopt;
  return name.substr(dot + 1);
}

ImageLoaderError file_texture_error(TextureError error, std::string_view path) {
  return ImageLoaderError{FileTextureError{std::move(error), std::string(path)}};
}

// Escapes only quotes and backslashes, so a"b becomes "a\"b"; control characters are copied as
// they are.
std::string loader_quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

// The span views the constant array above, which has static storage and so outlives every loader.
const std::span<const std::string_view> ImageLoader::EXTENSIONS = LOADER_EXTENSIONS;

std::string FileTextureError::to_string() const {
  return fmt::format("Error reading image file {}: {}.", path, error.to_string());
}

std::string FileTextureError::debug_string() const {
  return fmt::format("FileTextureError {{ error: {}, path: {} }}", error.debug_string(), loader_quoted(path));
}

// The messages nest. For the path "a.foo" the result is "Could not load texture file: Error
// reading image file a.foo: invalid image extension: foo."
std::string ImageLoaderError::to_string() const {
  if (const auto* error = io()) return "Failed to load image bytes: " + error->to_string();
  return "Could not load texture file: " + std::get<FileTextureError>(value).to_string();
}

std::string ImageLoaderError::debug_string() const {
  if (const auto* error = io()) return "Io(" + error->debug_string() + ")";
  return "FileTexture(" + std::get<FileTextureError>(value).debug_string() + ")";
}

namespace {

// The image type `from_buffer` is given for the load's format setting.
platform::base::Expected<image::ImageType, ImageLoaderError> choose_image_type(
    std::span<const std::uint8_t> bytes, const ImageFormatSetting& setting, std::string_view path) {
  using K = TextureError::Kind;
  // The setting decides what is looked at: FromExtension uses only the path, Format uses neither
  // path nor bytes, and the remaining case inspects the bytes.
  if (std::holds_alternative<ImageFormatSetting::FromExtension>(setting.value)) {
    // A name without a dot has no extension: refused as an extension that names no format.
    const std::optional<std::string_view> extension = file_extension(path);
    if (!extension) {
      return platform::base::Unexpected(
          file_texture_error(TextureError::with_text(K::InvalidImageExtension, ""), path));
    }
    return image::ImageType::extension(std::string(*extension));
  }
  if (const auto* given = std::get_if<ImageFormatSetting::Format>(&setting.value)) {
    return image::ImageType::format(given->format);
  }
  const auto guessed = platform::image::guess_format(bytes);
  if (!guessed) {
    return platform::base::Unexpected(
        file_texture_error(TextureError::with_text(K::ImageError, guessed.error().message), path));
  }
  const std::optional<ImageFormat> format = ImageFormat::from_decoder_format(*guessed);
  // The bytes were recognised but the format cannot be loaded, as with GIF, so the error names the
  // format that was found.
  if (!format) {
    const std::string name(platform::image::decoder_format_name(*guessed));
    return platform::base::Unexpected(
        file_texture_error(TextureError::with_text(K::UnsupportedTextureFormat, name), path));
  }
  return image::ImageType::format(*format);
}

}  // namespace

platform::base::Expected<Image, ImageLoaderError> ImageLoader::decode(std::span<const std::uint8_t> bytes,
                                                                      const ImageLoaderSettings& settings,
                                                                      std::string_view path) const {
  auto image_type = choose_image_type(bytes, settings.format, path);
  if (!image_type) return platform::base::Unexpected(std::move(image_type).error());
  auto image = Image::from_buffer(bytes, *image_type, supported_compressed_formats_, settings.is_srgb,
                                  settings.sampler, settings.asset_usage);
  if (!image) return platform::base::Unexpected(file_texture_error(std::move(image).error(), path));
  // Only the label on the data changes; the bytes stay as decoded. The chosen format should
  // therefore have the same pixel layout, such as R16Unorm in place of R16Uint.
  if (settings.texture_format) image->texture_descriptor.format = *settings.texture_format;
  return std::move(*image);
}

// This is a coroutine, and settings and context are read after the await, so the caller must keep
// them and the reader alive until the task has finished. The byte buffer lives in the coroutine
// frame and stays in place while the read is suspended.
kelvra_tasks::Async<platform::base::Expected<Image, ImageLoaderError>> ImageLoader::load(
    kelvra_asset::io::Reader& reader, const ImageLoaderSettings& settings,
    kelvra_asset::LoadContext& context) const {
  using Result = platform::base::Expected<Image, ImageLoaderError>;
  std::vector<std::uint8_t> bytes;
  auto reading = reader.read_to_end(bytes);
  auto read = co_await std::move(reading);
  if (!read) co_return Result(platform::base::Unexpected(ImageLoaderError{std::move(read).error()}));
  co_return decode(bytes, settings, context.path().path());
}

}  // namespace kelvra_image::image_loader
