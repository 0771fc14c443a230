/*
 * Turns the bytes of an encoded picture into an Image and measures that image before its pixels
 * are decoded. from_buffer drives the work: it resolves the image type to a format, gets the size
 * from decoded_byte_count, checks the limit, and then sends KTX2 data to its own reader and PNG or
 * JPEG data through the platform decoder and from_dynamic. The measured size is right only while
 * image_pixel_bytes agrees with the formats from_dynamic picks.
 */
#include "kelvra_image/image.hpp"
#include "kelvra_image/image_format.hpp"
#include "kelvra_image/ktx2.hpp"

#include <platform/image/decode.hpp>

#include <cstring>
#include <optional>
#include <string>
#include <utility>

namespace kelvra_image::image {

namespace gpu = platform::gpu;

namespace {

// Everything but JPEG maps to PNG, KTX2 included, so a caller has to branch off KTX2 first, as the
// three callers below do.
platform::image::DecoderFormat decoder_format_of(ImageFormat format) {
  return format == ImageFormat::Jpeg ? platform::image::DecoderFormat::Jpeg
                                     : platform::image::DecoderFormat::Png;
}

// Float RGB as RGBA with an opaque alpha, little-endian, over the complete triples.
std::vector<std::uint8_t> rgb32f_with_alpha(const std::vector<std::uint8_t>& rgb) {
  constexpr std::size_t IN_PIXEL = 12;
  constexpr std::size_t OUT_PIXEL = 16;
  static constexpr std::uint8_t ONE[4] = {0x00, 0x00, 0x80, 0x3F};  // 1.0f
  // The division drops an incomplete triple at the end: 26 bytes give 2 pixels and 32 bytes of
  // output, and the last 2 input bytes are ignored.
  const std::size_t pixels = rgb.size() / IN_PIXEL;
  std::vector<std::uint8_t> out(pixels * OUT_PIXEL);
  for (std::size_t i = 0; i < pixels; ++i) {
    std::memcpy(out.data() + i * OUT_PIXEL, rgb.data() + i * IN_PIXEL, IN_PIXEL);
    std::memcpy(out.data() + i * OUT_PIXEL + IN_PIXEL, ONE, sizeof ONE);
  }
  return out;
}

// The bytes per pixel `from_dynamic` gives a decoded layout.
std::uint32_t image_pixel_bytes(platform::image::ColorLayout layout) {
  using L = platform::image::ColorLayout;
  // These are sizes after conversion, not those of the source layout: L8 has one byte per pixel
  // but becomes RGBA8 and counts as 4, while La16 stays two 16-bit channels. Change this together
  // with the switch in from_dynamic, or the memory limit is checked against a wrong size. The
  // fallback is the largest size, so an unlisted layout counts high rather than low.
  switch (layout) {
    case L::L8:
    case L::La8:
    case L::Rgb8:
    case L::Rgba8:
    case L::La16:
      return 4;
    case L::L16:
      return 2;
    case L::Rgb16:
    case L::Rgba16:
      return 8;
    case L::Rgb32F:
    case L::Rgba32F:
      return 16;
  }
  return 16;
}

TextureError over_the_image_limit(std::uint64_t bytes) {
  return TextureError::with_text(TextureError::Kind::ImageError,
                                 "the picture would exceed the memory limit of one image: it decodes to " +
                                     std::to_string(bytes) + " bytes, more than the " +
                                     std::to_string(Image::MAX_DECODED_BYTES) + " bytes an image may take");
}

// The decoder options `from_buffer` decodes with.
constexpr platform::image::DecodeOptions DECODE_OPTIONS{.rgba8 = true, .rgba16 = true};

}  // namespace

// Reads the header with the same options as the real decode and multiplies its dimensions by the
// converted pixel size. The result is not compared with the limit here, so a caller can ask for
// the size of a picture that from_buffer would refuse.
platform::base::Expected<std::uint64_t, TextureError> Image::decoded_byte_count(std::span<const std::uint8_t> buffer,
                                                                                const ImageType& image_type) {
  const auto format = image_type.to_image_format();
  if (!format) return platform::base::Unexpected(format.error());
  if (*format == ImageFormat::Ktx2) return ktx2::ktx2_decoded_byte_count(buffer);
  const auto header = platform::image::read_header(buffer, decoder_format_of(*format), DECODE_OPTIONS);
  if (!header) {
    return platform::base::Unexpected(TextureError::with_text(TextureError::Kind::ImageError, header.error().message));
  }
  const std::optional<std::uint64_t> bytes =
      decoded_picture_bytes(header->width, header->height, header->layout);
  if (!bytes) {
    return platform::base::Unexpected(TextureError::with_text(
        TextureError::Kind::InvalidData, "image dimensions " + std::to_string(header->width) + " x " +
                                             std::to_string(header->height) + " take more than 2^64 bytes"));
  }
  return *bytes;
}

// Returns 0 both for KTX2 and for a type that resolves to no format, so 0 does not tell the two
// apart; the type's error comes out of decoded_byte_count or from_buffer.
std::uint64_t Image::decode_working_bytes(std::span<const std::uint8_t> buffer, const ImageType& image_type) {
  const auto format = image_type.to_image_format();
  if (!format || *format == ImageFormat::Ktx2) return 0;
  return platform::image::decode_working_bytes(buffer, decoder_format_of(*format), DECODE_OPTIONS);
}

// The product of two 32-bit dimensions always fits in 64 bits, so only the pixel size can push it
// over. A 1920 x 1080 L8 picture gives 2073600 x 4 = 8294400 bytes.
std::optional<std::uint64_t> Image::decoded_picture_bytes(std::uint32_t width, std::uint32_t height,
                                                          platform::image::ColorLayout layout) noexcept {
  std::uint64_t bytes = 0;
  if (__builtin_mul_overflow(std::uint64_t{width}, std::uint64_t{height}, &bytes) ||
      __builtin_mul_overflow(bytes, std::uint64_t{image_pixel_bytes(layout)}, &bytes)) {
    return std::nullopt;
  }
  return bytes;
}

// is_srgb matters only for the layouts that end as RGBA8; 16-bit and float layouts get the same
// format either way. Layouts that need no conversion hand over their buffer without a copy, and
// three-channel ones gain an alpha channel.
Image Image::from_dynamic(platform::image::DynamicImage picture, bool is_srgb,
                          kelvra_asset::RenderAssetUsages asset_usage) {
  using L = platform::image::ColorLayout;
  const gpu::TextureFormat rgba8 =
      is_srgb ? gpu::TextureFormat::Rgba8UnormSrgb : gpu::TextureFormat::Rgba8Unorm;
  gpu::TextureFormat format = rgba8;
  std::vector<std::uint8_t> bytes;
  switch (picture.layout) {
    case L::L8:
    case L::La8:
    case L::Rgb8:
      bytes = picture.to_rgba8();
      break;
    case L::Rgba8:
      bytes = std::move(picture.bytes);
      break;
    case L::L16:
      format = gpu::TextureFormat::R16Uint;
      bytes = std::move(picture.bytes);
      break;
    case L::La16:
      format = gpu::TextureFormat::Rg16Uint;
      bytes = std::move(picture.bytes);
      break;
    case L::Rgb16:
      format = gpu::TextureFormat::Rgba16Unorm;
      bytes = picture.to_rgba16();
      break;
    case L::Rgba16:
      format = gpu::TextureFormat::Rgba16Unorm;
      bytes = std::move(picture.bytes);
      break;
    case L::Rgb32F:
      format = gpu::TextureFormat::Rgba32Float;
      bytes = rgb32f_with_alpha(picture.bytes);
      break;
    case L::Rgba32F:
      format = gpu::TextureFormat::Rgba32Float;
      bytes = std::move(picture.bytes);
      break;
  }
  // Width and height can still be read here, because at most the bytes member has been moved from.
  return new_image(gpu::Extent3d{picture.width, picture.height, 1}, gpu::TextureDimension::D2,
                   std::move(bytes), format, asset_usage);
}

platform::base::Expected<Image, TextureError> Image::from_buffer(
    std::span<const std::uint8_t> buffer, const ImageType& image_type, CompressedFormatSupport supported,
    bool is_srgb, ImageSampler sampler, kelvra_asset::RenderAssetUsages asset_usage) {
  const auto format = image_type.to_image_format();
  if (!format) return platform::base::Unexpected(format.error());
  // The size is read from the header and refused before any pixel buffer exists, counted as the
  // image's data (which for 8-bit gray or RGB is larger than what the picture decoder holds).
  const auto size = decoded_byte_count(buffer, image_type);
  if (!size) return platform::base::Unexpected(size.error());
  // The limit is inclusive: a picture of exactly MAX_DECODED_BYTES passes.
  if (*size > MAX_DECODED_BYTES) return platform::base::Unexpected(over_the_image_limit(*size));
  Image image;
  if (*format == ImageFormat::Ktx2) {
    auto read = ktx2::ktx2_buffer_to_image(buffer, supported, is_srgb);
    if (!read) return platform::base::Unexpected(std::move(read).error());
    image = std::move(*read);
  } else {
    // RGBA straight from the decoder, in the buffer the image keeps: the image wants it, and this
    // saves a second buffer and a pass over the pixels.
    auto picture = platform::image::decode(buffer, decoder_format_of(*format), DECODE_OPTIONS);
    if (!picture) {
      return platform::base::Unexpected(
          TextureError::with_text(TextureError::Kind::ImageError, picture.error().message));
    }
    image = from_dynamic(std::move(*picture), is_srgb, asset_usage);
  }
  // The KTX2 reader is given neither the sampler nor the asset usage, so both are set here for the
  // two paths. This has to follow the branches, since each replaces the whole image.
  image.sampler = std::move(sampler);
  image.asset_usage = asset_usage;
  return image;
}

}  // namespace kelvra_image::image
