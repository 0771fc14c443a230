/*
 * Builds images in memory and renders them, their descriptors and the texture errors as text.
 * Construction runs through common_image, which sets the shared fields and drops the default
 * pixel; new_image then stores the given bytes, while new_fill repeats a pixel over a byte count
 * worked out by pixel_size and fill_byte_count. The debug text is put together from small helpers:
 * the descriptor texts call the name lookups, and optional_text wraps values that may be absent.
 * The name lookups return string literals, so their views stay valid for the whole program.
 */
#include "kelvra_image/image.hpp"
#include <kelvra_reflect/debug.hpp>

#include "image_byte_count.hpp"

#include <platform/base/panic.hpp>

#include <fmt/format.h>

#include <limits>
#include <string>
#include <utility>

namespace kelvra_image::image {

namespace gpu = platform::gpu;

namespace {

// A text in its debug form: quoted, with escapes.
std::string image_quoted(std::string_view text) { return kelvra_reflect::debug_string(std::string(text)); }

// The switch has no default, so a compiler that warns about unhandled enumerators can point at a
// newly added one. The return after it covers a value outside the enumerators; the other name
// lookups follow the same pattern.
std::string_view data_format_name(DataFormat format) noexcept {
  switch (format) {
    case DataFormat::Rgb:
      return "Rgb";
    case DataFormat::Rgba:
      return "Rgba";
    case DataFormat::Rrr:
      return "Rrr";
    case DataFormat::Rrrg:
      return "Rrrg";
    case DataFormat::Rg:
      return "Rg";
  }
  return "Rgb";
}

std::string_view texture_error_name(TextureError::Kind kind) noexcept {
  using K = TextureError::Kind;
  switch (kind) {
    case K::InvalidImageMimeType:
      return "InvalidImageMimeType";
    case K::InvalidImageExtension:
      return "InvalidImageExtension";
    case K::ImageError:
      return "ImageError";
    case K::UnsupportedTextureFormat:
      return "UnsupportedTextureFormat";
    case K::SuperCompressionNotSupported:
      return "SuperCompressionNotSupported";
    case K::SuperDecompressionError:
      return "SuperDecompressionError";
    case K::InvalidData:
      return "InvalidData";
    case K::TranscodeError:
      return "TranscodeError";
    case K::FormatRequiresTranscodingError:
      return "FormatRequiresTranscodingError";
    case K::IncompleteCubemap:
      return "IncompleteCubemap";
  }
  return "InvalidData";
}

std::string_view dimension_name(gpu::TextureDimension dimension) noexcept {
  switch (dimension) {
    case gpu::TextureDimension::D1:
      return "D1";
    case gpu::TextureDimension::D2:
      return "D2";
    case gpu::TextureDimension::D3:
      return "D3";
  }
  return "D2";
}

std::string_view view_dimension_name(gpu::TextureViewDimension dimension) noexcept {
  switch (dimension) {
    case gpu::TextureViewDimension::D1:
      return "D1";
    case gpu::TextureViewDimension::D2:
      return "D2";
    case gpu::TextureViewDimension::D2Array:
      return "D2Array";
    case gpu::TextureViewDimension::Cube:
      return "Cube";
    case gpu::TextureViewDimension::CubeArray:
      return "CubeArray";
    case gpu::TextureViewDimension::D3:
      return "D3";
  }
  return "D2";
}

std::string_view aspect_name(gpu::TextureAspect aspect) noexcept {
  switch (aspect) {
    case gpu::TextureAspect::All:
      return "All";
    case gpu::TextureAspect::StencilOnly:
      return "StencilOnly";
    case gpu::TextureAspect::DepthOnly:
      return "DepthOnly";
    case gpu::TextureAspect::Plane0:
      return "Plane0";
    case gpu::TextureAspect::Plane1:
      return "Plane1";
    case gpu::TextureAspect::Plane2:
      return "Plane2";
  }
  return "All";
}

// "TextureUsages(COPY_SRC | COPY_DST | TEXTURE_BINDING)"; unnamed bits in hexadecimal.
std::string usages_text(gpu::TextureUsages usages) {
  // The order here is the order of the printed names, whatever the bit values are. A new usage
  // flag needs an entry, or it shows up only as hexadecimal.
  static constexpr std::pair<gpu::TextureUsages, std::string_view> NAMES[] = {
      {gpu::TextureUsages::COPY_SRC, "COPY_SRC"},
      {gpu::TextureUsages::COPY_DST, "COPY_DST"},
      {gpu::TextureUsages::TEXTURE_BINDING, "TEXTURE_BINDING"},
      {gpu::TextureUsages::STORAGE_BINDING, "STORAGE_BINDING"},
      {gpu::TextureUsages::RENDER_ATTACHMENT, "RENDER_ATTACHMENT"},
      {gpu::TextureUsages::STORAGE_ATOMIC, "STORAGE_ATOMIC"},
  };
  auto rest = static_cast<std::uint32_t>(usages);
  std::string names;
  for (const auto& [flag, name] : NAMES) {
    const auto bit = static_cast<std::uint32_t>(flag);
    if ((rest & bit) == 0) continue;
    // Clearing the bit leaves in rest just what no entry has claimed. With COPY_DST and an unnamed
    // bit 0x100 set, the loop yields "COPY_DST", rest ends as 0x100, and the result is
    // "TextureUsages(COPY_DST | 0x100)".
    rest &= ~bit;
    if (!names.empty()) names += " | ";
    names += name;
  }
  if (rest != 0) {
    if (!names.empty()) names += " | ";
    names += fmt::format("0x{:x}", rest);
  }
  if (names.empty()) names = "0x0";
  return "TextureUsages(" + names + ")";
}

// The quotes keep a label whose text is None, printed as Some("None"), apart from an absent one.
std::string optional_label_text(const std::optional<std::string>& label) {
  return label ? "Some(" + image_quoted(*label) + ")" : std::string("None");
}

// Calls text only when a value is present, so the callback need not handle absence. It may return
// anything fmt can format: view_dimension_name gives a view, usages_text a string.
template <class T, class F>
std::string optional_text(const std::optional<T>& value, F&& text) {
  return value ? fmt::format("Some({})", text(*value)) : std::string("None");
}

std::string extent_text(const gpu::Extent3d& size) {
  return fmt::format("Extent3d {{ width: {}, height: {}, depth_or_array_layers: {} }}", size.width,
                     size.height, size.depth_or_array_layers);
}

std::string descriptor_text(const gpu::TextureDescriptor& d) {
  std::string views = "[";
  for (std::size_t i = 0; i < d.view_formats.size(); ++i) {
    if (i != 0) views += ", ";
    views += gpu::format_name(d.view_formats[i]);
  }
  views += "]";
  return fmt::format(
      "TextureDescriptor {{ label: {}, size: {}, mip_level_count: {}, sample_count: {}, dimension: {}, "
      "format: {}, "
      "usage: {}, view_formats: {} }}",
      optional_label_text(d.label), extent_text(d.size), d.mip_level_count, d.sample_count,
      dimension_name(d.dimension), gpu::format_name(d.format), usages_text(d.usage), views);
}

std::string view_descriptor_text(const gpu::TextureViewDescriptor& d) {
  const auto number = [](std::uint32_t v) { return std::to_string(v); };
  return fmt::format(
      "TextureViewDescriptor {{ label: {}, format: {}, dimension: {}, usage: {}, aspect: {}, base_mip_level: "
      "{}, "
      "mip_level_count: {}, base_array_layer: {}, array_layer_count: {} }}",
      optional_label_text(d.label), optional_text(d.format, gpu::format_name),
      optional_text(d.dimension, view_dimension_name), optional_text(d.usage, usages_text),
      aspect_name(d.aspect), d.base_mip_level, optional_text(d.mip_level_count, number), d.base_array_layer,
      optional_text(d.array_layer_count, number));
}

std::string data_text(const ImageData& data) {
  // An absent list prints None and a present but empty one Some([]); new_fill can produce either.
  // Each byte is listed in decimal, so the text grows with the image: the default image gives
  // Some([255, 255, 255, 255]).
  if (!data) return "None";
  return fmt::format("Some([{}])", fmt::join(*data, ", "));
}

// The common shape of a constructed image.
Image common_image(gpu::Extent3d size, gpu::TextureDimension dimension, gpu::TextureFormat format,
                   kelvra_asset::RenderAssetUsages asset_usage) {
  Image image;
  // The Image constructor puts in one white pixel, which need not match the size set below.
  // Clearing it means that new_fill, when it returns early, hands out an image without data.
  image.data.reset();
  image.texture_descriptor.size = size;
  image.texture_descriptor.dimension = dimension;
  image.texture_descriptor.format = format;
  image.asset_usage = asset_usage;
  return image;
}

}  // namespace

std::string TranscodeFormat::debug_string() const {
  switch (kind) {
    case Kind::Etc1s:
      return "Etc1s";
    case Kind::Uastc:
      return fmt::format("Uastc({})", data_format_name(uastc));
    case Kind::R8UnormSrgb:
      return "R8UnormSrgb";
    case Kind::Rg8UnormSrgb:
      return "Rg8UnormSrgb";
    case Kind::Rgb8:
      return "Rgb8";
  }
  return "Etc1s";
}

// Which member holds the detail depends on the kind: transcode for FormatRequiresTranscodingError,
// none for IncompleteCubemap, text for the rest. A new kind has to be added here, in
// texture_error_name and, if its detail is not in text, in debug_string.
std::string TextureError::to_string() const {
  switch (kind) {
    case Kind::InvalidImageMimeType:
      return "invalid image mime type: " + text;
    case Kind::InvalidImageExtension:
      return "invalid image extension: " + text;
    case Kind::ImageError:
      return "failed to load an image: " + text;
    case Kind::UnsupportedTextureFormat:
      return "unsupported texture format: " + text;
    case Kind::SuperCompressionNotSupported:
      return "supercompression not supported: " + text;
    case Kind::SuperDecompressionError:
      return "failed to decompress an image: " + text;
    case Kind::InvalidData:
      return "invalid data: " + text;
    case Kind::TranscodeError:
      return "transcode error: " + text;
    case Kind::FormatRequiresTranscodingError:
      return "format requires transcoding: " + transcode.debug_string();
    case Kind::IncompleteCubemap:
      return "only cubemaps with six faces are supported";
  }
  return "invalid data: " + text;
}

std::string TextureError::debug_string() const {
  const std::string_view name = texture_error_name(kind);
  switch (kind) {
    case Kind::FormatRequiresTranscodingError:
      return fmt::format("{}({})", name, transcode.debug_string());
    case Kind::IncompleteCubemap:
      return std::string(name);
    default:
      return fmt::format("{}({})", name, image_quoted(text));
  }
}

// Sorts formats three ways: a byte count where one fixed pixel size exists, a panic for the
// combined depth and planar formats, and an error value for the rest. Checking the result does not
// catch the panicking formats, so callers must keep them away. Rgba16Float has four channels of
// two bytes and gives 8.
platform::base::Expected<std::uint32_t, PixelSizeError> pixel_size(gpu::TextureFormat format) {
  using F = gpu::TextureFormat;
  switch (format) {
    case F::R8Unorm:
    case F::R8Snorm:
    case F::R8Uint:
    case F::R8Sint:
    case F::Stencil8:
      return 1U;
    case F::R16Uint:
    case F::R16Sint:
    case F::R16Unorm:
    case F::R16Snorm:
    case F::R16Float:
    case F::Rg8Unorm:
    case F::Rg8Snorm:
    case F::Rg8Uint:
    case F::Rg8Sint:
    case F::Depth16Unorm:
      return 2U;
    case F::R32Uint:
    case F::R32Sint:
    case F::R32Float:
    case F::Rg16Uint:
    case F::Rg16Sint:
    case F::Rg16Unorm:
    case F::Rg16Snorm:
    case F::Rg16Float:
    case F::Rgba8Unorm:
    case F::Rgba8UnormSrgb:
    case F::Rgba8Snorm:
    case F::Rgba8Uint:
    case F::Rgba8Sint:
    case F::Bgra8Unorm:
    case F::Bgra8UnormSrgb:
    case F::Rgb9e5Ufloat:
    case F::Rgb10a2Uint:
    case F::Rgb10a2Unorm:
    case F::Rg11b10Ufloat:
    case F::Depth32Float:
      return 4U;
    case F::R64Uint:
    case F::Rg32Uint:
    case F::Rg32Sint:
    case F::Rg32Float:
    case F::Rgba16Uint:
    case F::Rgba16Sint:
    case F::Rgba16Unorm:
    case F::Rgba16Snorm:
    case F::Rgba16Float:
      return 8U;
    case F::Rgba32Uint:
    case F::Rgba32Sint:
    case F::Rgba32Float:
      return 16U;
    case F::Depth24Plus:
    case F::Depth24PlusStencil8:
    case F::Depth32FloatStencil8:
    case F::NV12:
      platform::base::panic(
          fmt::format("the texture format {} has no single pixel size", gpu::format_name(format)));
    // This also takes in a format added later: an uncompressed one reports an error until it gets
    // a case above.
    default:
      // Every BC, ETC2, EAC and ASTC format: blocks larger than one pixel.
      break;
  }
  return platform::base::Unexpected(PixelSizeError{format});
}

namespace image_detail {

// Multiplies in a chain, each step feeding the next, and stops at the first overflow. Two 32-bit
// extents always fit in 64 bits, so only the later factors can overflow. A size of 65536 x 65536 x
// 1 at 4 bytes gives 17179869184, where a 32-bit product would wrap to 0. A zero extent gives 0,
// which is a valid count and not a failure.
std::optional<std::uint64_t> fill_byte_count(const gpu::Extent3d& size, std::uint32_t pixel_size) noexcept {
  std::uint64_t count = 0;
  if (__builtin_mul_overflow(static_cast<std::uint64_t>(size.width), static_cast<std::uint64_t>(size.height),
                             &count) ||
      __builtin_mul_overflow(count, static_cast<std::uint64_t>(size.depth_or_array_layers), &count) ||
      __builtin_mul_overflow(count, static_cast<std::uint64_t>(pixel_size), &count)) {
    return std::nullopt;
  }
  // max_size is the vector's own upper bound, so a count that passes can be cast to size_t without
  // loss and does not make resize throw length_error. The allocation itself can still fail.
  if (count > std::vector<std::uint8_t>().max_size()) return std::nullopt;
  return count;
}

}  // namespace image_detail

// Starts as a single opaque white pixel: 1 x 1 x 1 at 4 bytes per pixel matches the four bytes of
// 255. Size, format and data have to change together.
Image::Image() : data(std::vector<std::uint8_t>(4, 255)) {
  texture_descriptor.size = gpu::Extent3d{1, 1, 1};
  texture_descriptor.mip_level_count = 1;
  texture_descriptor.sample_count = 1;
  texture_descriptor.dimension = gpu::TextureDimension::D2;
  texture_descriptor.format = gpu::TextureFormat::Rgba8UnormSrgb;
  texture_descriptor.usage =
      gpu::TextureUsages::COPY_SRC | gpu::TextureUsages::COPY_DST | gpu::TextureUsages::TEXTURE_BINDING;
}

// Stores the bytes without comparing their number with size and format, so matching them is up to
// the caller. Mip count, sample count and usage keep the constructor's values.
Image Image::new_image(gpu::Extent3d size, gpu::TextureDimension dimension, std::vector<std::uint8_t> data,
                       gpu::TextureFormat format, kelvra_asset::RenderAssetUsages asset_usage) {
  Image image = common_image(size, dimension, format, asset_usage);
  image.data = std::move(data);
  return image;
}

// There are three outcomes: no data when the format has no pixel size or the count is refused, an
// empty list when pixel is empty, and otherwise the repeated pattern. Size and format are set in
// all three. A format on which pixel_size panics does so here too.
Image Image::new_fill(gpu::Extent3d size, gpu::TextureDimension dimension,
                      std::span<const std::uint8_t> pixel, gpu::TextureFormat format,
                      kelvra_asset::RenderAssetUsages asset_usage) {
  Image image = common_image(size, dimension, format, asset_usage);
  const auto bytes_per_pixel = pixel_size(format);
  if (!bytes_per_pixel || *bytes_per_pixel == 0) return image;
  // The extents are multiplied in 64 bits: a 32-bit product would wrap for large images and
  // leave them with far fewer bytes than their size says.
  const std::optional<std::uint64_t> count = image_detail::fill_byte_count(size, *bytes_per_pixel);
  if (!count) return image;
  std::vector<std::uint8_t> bytes;
  if (!pixel.empty()) {
    bytes.resize(static_cast<std::size_t>(*count));
    // The pattern length comes from pixel and not from the format. For a 2 x 1 Rgba8Unorm image
    // the count is 8, so {1, 2, 3, 4} is written twice, and a single byte would fill every
    // channel. A pixel longer than the count is cut off, and a length that does not divide it ends
    // in a partial copy.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = pixel[i % pixel.size()];
  }
  image.data = std::move(bytes);
  return image;
}

// Swaps only the four data bytes and relies on the constructor for a matching size and format. The
// colour stays white at alpha 0.
Image Image::transparent() {
  Image image;
  image.data = std::vector<std::uint8_t>{255, 255, 255, 0};
  return image;
}

// Prints the pixel data in full, so time and length follow the image size. A data order other than
// LayerMajor reads as MipMajor.
std::string Image::debug_string() const {
  return fmt::format(
      "Image {{ data: {}, data_order: {}, texture_descriptor: {}, sampler: {}, texture_view_descriptor: {}, "
      "asset_usage: {}, copy_on_resize: {} }}",
      data_text(data), data_order == gpu::TextureDataOrder::LayerMajor ? "LayerMajor" : "MipMajor",
      descriptor_text(texture_descriptor), sampler.debug_string(),
      optional_text(texture_view_descriptor, view_descriptor_text), asset_usage.debug_string(),
      copy_on_resize);
}

}  // namespace kelvra_image::image
