#pragma once

// The image asset, module kelvra_image::image: pixel bytes with what the renderer needs to make a
// GPU texture of them (texture descriptor, sampler, view descriptor) and where the bytes live after
// upload; the per-format pixel size; and `TextureError`, the error of decoding.

#include "kelvra_image/compressed_format_support.hpp"
#include "kelvra_image/image_data.hpp"
#include "kelvra_image/image_sampler.hpp"

#include <kelvra_asset/render_asset.hpp>
#include <kelvra_reflect/type/type_path.hpp>

#include <platform/base/expected.hpp>
#include <platform/gpu/descriptors.hpp>
#include <platform/gpu/format.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace platform::image {
struct DynamicImage;
enum class ColorLayout : std::uint8_t;
}  // namespace platform::image

namespace kelvra_image::image {

class ImageType;

// The channel layout of UASTC data.
enum class DataFormat : std::uint8_t { Rgb, Rgba, Rrr, Rrrg, Rg };

// Encodings a container may hold that the GPU cannot take as they are.
struct TranscodeFormat {
  enum class Kind : std::uint8_t { Etc1s, Uastc, R8UnormSrgb, Rg8UnormSrgb, Rgb8 };
  Kind kind = Kind::Etc1s;
  DataFormat uastc = DataFormat::Rgb;  // `Uastc` only

  // "Etc1s", "Uastc(Rgba)", "R8UnormSrgb", "Rg8UnormSrgb", "Rgb8".
  [[nodiscard]] std::string debug_string() const;
  friend bool operator==(const TranscodeFormat& a, const TranscodeFormat& b) noexcept {
    return a.kind == b.kind && (a.kind != Kind::Uastc || a.uastc == b.uastc);
  }
};

// What the image decoding library reported.
struct DecoderError {
  std::string message;
  friend bool operator==(const DecoderError&, const DecoderError&) = default;
};

// The error of image decoding and conversion. Variants, in order: `InvalidImageMimeType`,
// `InvalidImageExtension`, `ImageError`, `UnsupportedTextureFormat`, `SuperCompressionNotSupported`,
// `SuperDecompressionError`, `InvalidData`, `TranscodeError`, `FormatRequiresTranscodingError`,
// `IncompleteCubemap`.
struct TextureError {
  enum class Kind : std::uint8_t {
    InvalidImageMimeType,
    InvalidImageExtension,
    ImageError,
    UnsupportedTextureFormat,
    SuperCompressionNotSupported,
    SuperDecompressionError,
    InvalidData,
    TranscodeError,
    FormatRequiresTranscodingError,
    IncompleteCubemap,
  };
  Kind kind = Kind::InvalidData;
  // The text payload; for `ImageError` the library's message. Empty for the last two kinds.
  std::string text;
  TranscodeFormat transcode;  // `FormatRequiresTranscodingError` only

  [[nodiscard]] static TextureError with_text(Kind kind, std::string text) {
    return {kind, std::move(text), {}};
  }
  [[nodiscard]] static TextureError requires_transcoding(TranscodeFormat format) {
    return {Kind::FormatRequiresTranscodingError, {}, format};
  }

  // The display text: "invalid image mime type: {}", "failed to load an image: {}", ...
  [[nodiscard]] std::string to_string() const;
  // The variant name with its payload in parentheses, the text quoted: `InvalidData("...")`.
  [[nodiscard]] std::string debug_string() const;
  friend bool operator==(const TextureError& a, const TextureError& b) noexcept {
    return a.kind == b.kind && a.text == b.text &&
           (a.kind != Kind::FormatRequiresTranscodingError || a.transcode == b.transcode);
  }
};

// No single per-pixel byte size exists for the format (it is block-compressed).
struct PixelSizeError {
  platform::gpu::TextureFormat format;
  friend bool operator==(const PixelSizeError&, const PixelSizeError&) = default;
};

// Bytes per pixel of a format with 1 × 1 texel blocks. Block-compressed formats give
// `PixelSizeError`; `Depth24Plus`, `Depth24PlusStencil8`, `Depth32FloatStencil8` and `NV12` have no
// such size and stop the program.
[[nodiscard]] platform::base::Expected<std::uint32_t, PixelSizeError> pixel_size(
    platform::gpu::TextureFormat format);

struct Image {
  // Absent: no CPU-side pixels (a render target). Copies of the image share the bytes until one
  // of them changes its own.
  ImageData data;
  platform::gpu::TextureDataOrder data_order = platform::gpu::TextureDataOrder::LayerMajor;
  platform::gpu::TextureDescriptor texture_descriptor;
  ImageSampler sampler;
  std::optional<platform::gpu::TextureViewDescriptor> texture_view_descriptor;
  kelvra_asset::RenderAssetUsages asset_usage;
  bool copy_on_resize = false;

  // The default image: one opaque white `Rgba8UnormSrgb` pixel, usable in both worlds.
  Image();

  // The common shape with `data` taken over unchecked.
  [[nodiscard]] static Image new_image(platform::gpu::Extent3d size,
                                       platform::gpu::TextureDimension dimension,
                                       std::vector<std::uint8_t> data, platform::gpu::TextureFormat format,
                                       kelvra_asset::RenderAssetUsages asset_usage);
  // The common shape with `pixel` repeated over the whole image; no data for a format without a
  // pixel size or an image whose byte count overflows 64 bits.
  [[nodiscard]] static Image new_fill(platform::gpu::Extent3d size, platform::gpu::TextureDimension dimension,
                                      std::span<const std::uint8_t> pixel,
                                      platform::gpu::TextureFormat format,
                                      kelvra_asset::RenderAssetUsages asset_usage);
  // One fully transparent white pixel.
  [[nodiscard]] static Image transparent();

  // Decodes a whole PNG, JPEG or KTX2 file (kelvra_image/image_format.hpp names the type). PNG
  // and JPEG go to the picture decoder in the named format, without sniffing; KTX2 to the KTX2
  // reader with `supported` and `is_srgb`. The image carries `sampler` and `asset_usage`. A file
  // whose `decoded_byte_count` is more than `MAX_DECODED_BYTES` is refused before it is decoded.
  [[nodiscard]] static platform::base::Expected<Image, TextureError> from_buffer(
      std::span<const std::uint8_t> buffer, const ImageType& image_type, CompressedFormatSupport supported,
      bool is_srgb, ImageSampler sampler, kelvra_asset::RenderAssetUsages asset_usage);
  // The most bytes `from_buffer` decodes one file to (the image's `data`, counted by
  // `decoded_byte_count`): 512 MiB. A file whose header claims more is refused before any pixel is
  // decoded, with an `ImageError` "the picture would exceed the memory limit of one image: it decodes
  // to {n} bytes, more than the {limit} bytes an image may take".
  static constexpr std::uint64_t MAX_DECODED_BYTES = std::uint64_t{512} << 20U;
  // The bytes of the `data` `from_dynamic` makes of a `width` x `height` picture decoded as `layout`:
  // 4 a pixel for every 8-bit layout (gray and RGB gain the channels and alpha of RGBA8), 2 for
  // 16-bit gray, 4 for 16-bit gray with alpha, 8 for 16-bit colour, 16 for float colour. None when
  // the count does not fit 64 bits. The one rule both for the limit above and for a caller's budget.
  [[nodiscard]] static std::optional<std::uint64_t> decoded_picture_bytes(
      std::uint32_t width, std::uint32_t height, platform::image::ColorLayout layout) noexcept;
  // The bytes `from_buffer` makes of `buffer` as `image_type` (its `data`: width x height x layers
  // x the texel size of the image's format, over every mip level), read from the file's header
  // alone, before any pixel is decoded or allocated, so that a caller can charge them first. PNG and
  // JPEG headers are read as the picture decoder reads them (the size limits of decoding are not
  // applied here), KTX2 from its header and level index. A header that does not read is the error
  // decoding would give; a size that does not fit 64 bits is `InvalidData`.
  [[nodiscard]] static platform::base::Expected<std::uint64_t, TextureError> decoded_byte_count(
      std::span<const std::uint8_t> buffer, const ImageType& image_type);
  // The bytes `from_buffer` holds for a while beside the image's data as it decodes `buffer`
  // (platform::image::decode_working_bytes: a PNG's image data joined when it is split over
  // chunks), read from the file's chunk headers, so that a caller can charge them for the decode.
  // Zero for JPEG and KTX2 and for a file whose type or header does not read.
  [[nodiscard]] static std::uint64_t decode_working_bytes(std::span<const std::uint8_t> buffer,
                                                          const ImageType& image_type);
  // A decoded picture as a 2D image: 8-bit layouts become `Rgba8UnormSrgb` (or `Rgba8Unorm`
  // without `is_srgb`), 16-bit gray `R16Uint`, 16-bit gray-alpha `Rg16Uint`, 16-bit colour
  // `Rgba16Unorm`, float colour `Rgba32Float`; a missing alpha is added opaque. The bytes of a
  // layout the image keeps as it is are taken over, not copied.
  [[nodiscard]] static Image from_dynamic(platform::image::DynamicImage picture, bool is_srgb,
                                          kelvra_asset::RenderAssetUsages asset_usage);

  // "Image { data: ..., data_order: ..., texture_descriptor: ..., sampler: ..., ... }".
  [[nodiscard]] std::string debug_string() const;
  friend bool operator==(const Image&, const Image&) = default;
};

}  // namespace kelvra_image::image

namespace kelvra_image {
using image::Image;
}  // namespace kelvra_image

namespace kelvra_image::image::image_path {
// "kelvra_image::image::Image": the asset type name of loads and of the image storage.
inline constexpr kelvra_reflect::NamedPath IMAGE = KELVRA_NAMED_PATH("kelvra_image::image", "Image");
}  // namespace kelvra_image::image::image_path

template <>
struct kelvra_reflect::TypePath<kelvra_image::image::Image>
    : kelvra_reflect::NamedTypePath<kelvra_image::image::image_path::IMAGE> {};
