// Reads arbitrary bytes as an image file the way an image asset load does, through
// `Image::from_buffer`. The first byte picks the reading: its low two bits PNG, JPEG or KTX2 through
// the image, or the bare picture decoder on the format it guesses; the next three the compressed
// families the GPU supports, the next one sRGB (for the bare decoder, the next two its options:
// none, RGBA8, RGBA16 or both). The rest is the file.
//
// An image must hold exactly the bytes its descriptor needs: every mip level's texel blocks over its
// layers or depth slices, and exactly the bytes `Image::decoded_byte_count` read from the file's
// header before decoding (a header that count refuses never decodes, nor one it counts past the
// image limit). The bare decoder must give a picture of exactly its declared pixels in a layout of
// its format, convertible to RGBA, of the format that guessing names, with the size and layout its
// header reader gave; decoded with options, it must give the layout they name (and its header
// reader too) and the plain decode's pixels converted to it, or fail where the plain one fails (or
// where only the wider layout passes the size limit).
// Every error carries a message.
#include "kelvra_image/image.hpp"
#include "kelvra_image/image_format.hpp"

#include <platform/gpu/format.hpp>
#include <platform/image/decode.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>

namespace {

namespace gpu = platform::gpu;
namespace picture = platform::image;
using kelvra_image::image::CompressedFormatSupport;
using kelvra_image::image::Image;
using kelvra_image::image::ImageFormat;
using kelvra_image::image::ImageType;

std::uint64_t mip(std::uint32_t size, std::uint32_t level) {
  return level >= 32 ? 1 : std::max<std::uint64_t>(1, size >> level);
}

// The bytes of all mip levels of `image`'s descriptor, or none for a format without a block size.
std::optional<std::uint64_t> needed_bytes(const gpu::TextureDescriptor& descriptor) {
  const gpu::TextureFormat format = descriptor.format;
  std::optional<std::uint32_t> block_bytes = gpu::block_copy_size(format);
  if (format == gpu::TextureFormat::Depth24Plus || format == gpu::TextureFormat::Depth24PlusStencil8) {
    block_bytes = 4;
  }
  if (!block_bytes) return std::nullopt;
  const auto [block_width, block_height] = gpu::block_dimensions(format);
  const bool volume = descriptor.dimension == gpu::TextureDimension::D3;
  std::uint64_t total = 0;
  for (std::uint32_t level = 0; level < descriptor.mip_level_count; ++level) {
    const std::uint64_t columns = (mip(descriptor.size.width, level) + block_width - 1) / block_width;
    const std::uint64_t rows = (mip(descriptor.size.height, level) + block_height - 1) / block_height;
    const std::uint64_t slices =
        volume ? mip(descriptor.size.depth_or_array_layers, level) : descriptor.size.depth_or_array_layers;
    total += columns * rows * slices * *block_bytes;
  }
  return total;
}

void check_image(const Image& image) {
  if (!image.data) std::abort();
  const std::optional<std::uint64_t> needed = needed_bytes(image.texture_descriptor);
  if (!needed || *needed != image.data->size()) std::abort();
}

// The decoder's options, by two bits: none, `rgba8`, `rgba16`, both.
picture::DecodeOptions options_of(unsigned bits) {
  return {.rgba8 = (bits & 1U) != 0, .rgba16 = (bits & 2U) != 0};
}

// What `options` make of a picture decoded as `plain` layout: an RGBA layout of the same depth where
// the options ask for one, else the plain one.
picture::ColorLayout layout_with(picture::ColorLayout plain, picture::DecodeOptions options, bool jpeg) {
  using L = picture::ColorLayout;
  const bool eight_bit = plain == L::L8 || plain == L::La8 || plain == L::Rgb8 || plain == L::Rgba8;
  if (options.rgba8 && eight_bit && !(jpeg && plain == L::L8)) return L::Rgba8;
  if (options.rgba16 && plain == L::Rgb16) return L::Rgba16;
  return plain;
}

// The bare decoder, plain and with the options `option_bits` names: the plain decode holds exactly
// its header's pixels in a layout of its format, convertible to RGBA; the one with options has the
// layout they name, the header read with them says so, and its pixels are the plain ones converted
// (or it fails, where the plain decode fails or where its wider layout passes the size limit).
void check_decoder(std::span<const std::uint8_t> bytes, unsigned option_bits) {
  const auto guessed = picture::guess_format(bytes);
  if (!guessed) {
    if (guessed.error().message.empty()) std::abort();
    return;
  }
  if (*guessed != picture::DecoderFormat::Png && *guessed != picture::DecoderFormat::Jpeg) return;
  const bool jpeg = *guessed == picture::DecoderFormat::Jpeg;
  const auto header = picture::read_header(bytes, *guessed);
  const auto decoded = picture::decode(bytes, *guessed);
  const picture::DecodeOptions options = options_of(option_bits);
  const auto optioned = option_bits != 0 ? picture::decode(bytes, *guessed, options) : decoded;
  if (!decoded) {
    if (decoded.error().message.empty() || optioned) std::abort();
    return;
  }
  if (!header || *header != picture::PictureHeader{decoded->layout, decoded->width, decoded->height}) std::abort();
  const picture::ColorLayout layout = decoded->layout;
  if (jpeg && layout != picture::ColorLayout::L8 && layout != picture::ColorLayout::Rgb8) std::abort();
  const std::size_t pixels = std::size_t{decoded->width} * decoded->height;
  if (pixels == 0 || decoded->bytes.size() != pixels * picture::bytes_per_pixel(layout)) std::abort();
  const bool wide = picture::bytes_per_pixel(layout) > 4 || layout == picture::ColorLayout::La16;
  const auto rgba = wide ? decoded->to_rgba16() : decoded->to_rgba8();
  if (rgba.size() != pixels * (wide ? 8 : 4)) std::abort();

  const picture::ColorLayout expected = layout_with(layout, options, jpeg);
  if (!optioned) {
    // Only a wider layout's size limit refuses what the plain decode took.
    if (optioned.error().message.empty() ||
        pixels * picture::bytes_per_pixel(expected) <= picture::MAX_DECODED_BYTES)
      std::abort();
    return;
  }
  const auto optioned_header = picture::read_header(bytes, *guessed, options);
  if (optioned->layout != expected) std::abort();
  if (!optioned_header ||
      *optioned_header != picture::PictureHeader{optioned->layout, decoded->width, decoded->height} ||
      optioned->width != decoded->width || optioned->height != decoded->height) {
    std::abort();
  }
  if (optioned->layout == layout) {
    if (optioned->bytes != decoded->bytes) std::abort();
  } else if (optioned->bytes != rgba) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t selector = data[0];
  const std::span<const std::uint8_t> file(data + 1, size - 1);
  static constexpr ImageFormat::Value FORMATS[] = {ImageFormat::Png, ImageFormat::Jpeg, ImageFormat::Ktx2};
  const unsigned reading = selector & 3U;
  if (reading == 3) {
    check_decoder(file, (selector >> 2U) & 3U);
    return 0;
  }
  const CompressedFormatSupport supported(static_cast<CompressedFormatSupport::Bits>((selector >> 2U) & 7U));
  const bool is_srgb = (selector & 0x20U) != 0;
  const ImageType type = ImageType::format(ImageFormat(FORMATS[reading]));
  using Kind = kelvra_image::image::TextureError::Kind;
  const auto carries_message = [](const kelvra_image::image::TextureError& error) {
    return !error.text.empty() || error.kind == Kind::FormatRequiresTranscodingError ||
           error.kind == Kind::IncompleteCubemap;
  };
  const auto counted = Image::decoded_byte_count(file, type);
  if (!counted && !carries_message(counted.error())) std::abort();
  const auto image = Image::from_buffer(file, type, supported, is_srgb, {}, kelvra_asset::RenderAssetUsages::all());
  // The image limit counts by the same rule as the count: nothing it refuses is decoded.
  if (image && counted && *counted > Image::MAX_DECODED_BYTES) std::abort();
  if (!image) {
    if (!carries_message(image.error())) std::abort();
    return 0;
  }
  check_image(*image);
  if (!counted || *counted != image->data->size()) std::abort();
  return 0;
}
