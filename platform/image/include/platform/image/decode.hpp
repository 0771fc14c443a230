#pragma once

// Decoding of PNG and JPEG pictures from memory, and guessing a picture's file format from its
// leading bytes.
//
// - `decode` reads a whole PNG (through our own reader over libdeflate) or JPEG (through libjpeg)
//   buffer in the format it is told (the content is not sniffed) into a `DynamicImage` of one of
//   ten layouts. Errors are returned as `ImageError`; nothing exits or aborts.
// - Before any pixel buffer is allocated, a picture wider or taller than `MAX_SIDE` pixels, or whose
//   decoded bytes would exceed `MAX_DECODED_BYTES`, is refused. A progressive JPEG with more than
//   `MAX_JPEG_SCANS` scans is refused.
// - `read_header` reads just the header: the size and the layout `decode` would give.
// - `guess_format` names the format of a buffer from its magic bytes, also for formats that cannot
//   be decoded here.
//
// Samples wider than a byte are stored little-endian in `DynamicImage::bytes`.

#include "platform/base/expected.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::image {

inline constexpr std::uint32_t MAX_SIDE = 16384;
inline constexpr std::uint64_t MAX_DECODED_BYTES = 512ULL * 1024 * 1024;
inline constexpr int MAX_JPEG_SCANS = 1000;

// The picture formats `guess_format` tells apart. Only `Png` and `Jpeg` decode.
enum class DecoderFormat : std::uint8_t {
  Png,
  Jpeg,
  Gif,
  WebP,
  Pnm,
  Tiff,
  Tga,
  Dds,
  Bmp,
  Ico,
  Hdr,
  OpenExr,
  Farbfeld,
  Avif,
  Qoi,
  Pcx,
};

// "Png", "Jpeg", "Gif", "WebP", "Pnm", "Tiff", "Tga", "Dds", "Bmp", "Ico", "Hdr", "OpenExr",
// "Farbfeld", "Avif", "Qoi", "Pcx".
[[nodiscard]] std::string_view decoder_format_name(DecoderFormat format) noexcept;

// The pixel layout of a decoded picture: gray (L), gray with alpha (La), RGB and RGBA, with 8- or
// 16-bit integer or 32-bit float samples.
enum class ColorLayout : std::uint8_t { L8, La8, Rgb8, Rgba8, L16, La16, Rgb16, Rgba16, Rgb32F, Rgba32F };

// Bytes per pixel of a layout: 1, 2, 3, 4, 2, 4, 6, 8, 12, 16.
[[nodiscard]] std::size_t bytes_per_pixel(ColorLayout layout) noexcept;

// What went wrong, in the words of the library or of the checks above.
struct ImageError {
  std::string message;
  [[nodiscard]] const std::string& to_string() const noexcept { return message; }
  friend bool operator==(const ImageError&, const ImageError&) = default;
};

struct DynamicImage {
  ColorLayout layout = ColorLayout::Rgba8;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // width × height × bytes_per_pixel(layout) bytes, row after row.
  std::vector<std::uint8_t> bytes;

  // The pixels as 8-bit RGBA: gray goes into red, green and blue, a missing alpha is 255. Defined
  // for the 8-bit layouts.
  [[nodiscard]] std::vector<std::uint8_t> to_rgba8() const;
  // The pixels as 16-bit RGBA, little-endian: a missing alpha is 65535. Defined for the 16-bit
  // layouts.
  [[nodiscard]] std::vector<std::uint8_t> to_rgba16() const;
};

struct DecodeOptions {
  // A colour JPEG, and a PNG of 8-bit (or fewer) samples of any colour type, comes out as `Rgba8`
  // (gray copied into red, green and blue, a missing alpha 255) instead of `Rgb8`, `L8` or `La8`,
  // converted by the decoder as it writes the rows: for callers that want RGBA anyway, this saves
  // a buffer and a pass over the pixels. A gray JPEG stays `L8`.
  bool rgba8 = false;
  // A 16-bit RGB PNG comes out as `Rgba16` with alpha 65535 instead of `Rgb16`, the same way.
  bool rgba16 = false;
};

// What a picture's header says: its size, and the layout `decode` gives its pixels.
struct PictureHeader {
  ColorLayout layout = ColorLayout::Rgba8;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const PictureHeader&, const PictureHeader&) = default;
};

// Reads only the header of `bytes` as `format`, the way `decode` with `options` reads it before
// any pixel, so that a caller can know (and budget) the decoded size first. The size limits of
// `decode` are not applied; a header that does not read, or a layout `decode` refuses, is the error
// `decode` would give.
[[nodiscard]] platform::base::Expected<PictureHeader, ImageError> read_header(std::span<const std::uint8_t> bytes,
                                                                             DecoderFormat format,
                                                                             DecodeOptions options = {});

// The bytes a decode of `bytes` as `format` holds for a while beside the pixel buffer, read from
// the file's chunk headers without decoding, so that a caller can charge them with the pixels: a
// PNG's image data when it is split over several chunks (joined into one buffer to be inflated)
// and the filter bytes of its rows where they pass the decoded picture's size. Zero for a JPEG
// and for bytes whose header does not read.
[[nodiscard]] std::uint64_t decode_working_bytes(std::span<const std::uint8_t> bytes, DecoderFormat format,
                                                 DecodeOptions options = {});

// Decodes `bytes` as `format` (`Png` or `Jpeg`; any other format is an error naming it).
[[nodiscard]] platform::base::Expected<DynamicImage, ImageError> decode(std::span<const std::uint8_t> bytes,
                                                                        DecoderFormat format,
                                                                        DecodeOptions options = {});

// How many times `decode` has been called in this process, on every thread: the count by which a
// caller can show that it decodes a picture once.
[[nodiscard]] std::uint64_t decode_count() noexcept;

// The format whose signature the buffer starts with; an error when none matches.
[[nodiscard]] platform::base::Expected<DecoderFormat, ImageError> guess_format(
    std::span<const std::uint8_t> bytes);

}  // namespace platform::image
