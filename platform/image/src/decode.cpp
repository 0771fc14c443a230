/*
 * Routes `decode`, `read_header` and `decode_working_bytes` to the PNG or JPEG back end by the
 * format the caller names, and holds the parts that do not depend on a back end. A layout is
 * broken into a channel count and a sample kind by `shape_of`; pixel sizes, the decoded-size check
 * and the RGBA expansions build on that one table. `guess_format` stands apart: `decode` does not
 * consult it, so a caller that wants sniffing runs it first and passes the result on. The only
 * mutable shared state is an atomic call counter.
 */
#include "platform/image/decode.hpp"

#include "decoders.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <string>

namespace platform::image {

namespace {

// Indexed by the numeric value of `DecoderFormat`, so the order has to match the enum exactly. A
// new enumerator needs its name at the same position and a larger array size.
constexpr std::array<std::string_view, 16> FORMAT_NAMES = {
    "Png", "Jpeg", "Gif", "WebP",    "Pnm",      "Tiff", "Tga", "Dds",
    "Bmp", "Ico",  "Hdr", "OpenExr", "Farbfeld", "Avif", "Qoi", "Pcx",
};

enum class SampleKind : std::uint8_t { U8, U16, F32 };

struct LayoutShape {
  std::size_t channels;
  SampleKind kind;
};

// Every `ColorLayout` has its own case; the return after the switch covers a value cast from
// outside the enum, which is treated like `Rgba8`.
LayoutShape shape_of(ColorLayout layout) noexcept {
  switch (layout) {
    case ColorLayout::L8:
      return {1, SampleKind::U8};
    case ColorLayout::La8:
      return {2, SampleKind::U8};
    case ColorLayout::Rgb8:
      return {3, SampleKind::U8};
    case ColorLayout::Rgba8:
      return {4, SampleKind::U8};
    case ColorLayout::L16:
      return {1, SampleKind::U16};
    case ColorLayout::La16:
      return {2, SampleKind::U16};
    case ColorLayout::Rgb16:
      return {3, SampleKind::U16};
    case ColorLayout::Rgba16:
      return {4, SampleKind::U16};
    case ColorLayout::Rgb32F:
      return {3, SampleKind::F32};
    case ColorLayout::Rgba32F:
      return {4, SampleKind::F32};
  }
  return {4, SampleKind::U8};
}

std::size_t sample_size(SampleKind kind) noexcept {
  switch (kind) {
    case SampleKind::U8:
      return 1;
    case SampleKind::U16:
      return 2;
    case SampleKind::F32:
      return 4;
  }
  return 1;
}

// One sample as a 16-bit value: 8-bit samples are widened by 257 so that 255 becomes 65535, floats
// are clamped to [0, 1].
std::uint16_t sample_u16(const std::uint8_t* at, SampleKind kind) noexcept {
  switch (kind) {
    case SampleKind::U8:
      return static_cast<std::uint16_t>(at[0] * 257U);
    case SampleKind::U16:
      // Put together byte by byte, so the result is the same on any host byte order and `at` needs
      // no alignment.
      return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
    case SampleKind::F32: {
      std::uint32_t bits = static_cast<std::uint32_t>(at[0]) | (static_cast<std::uint32_t>(at[1]) << 8) |
                           (static_cast<std::uint32_t>(at[2]) << 16) |
                           (static_cast<std::uint32_t>(at[3]) << 24);
      float value = 0.0f;
      std::memcpy(&value, &bits, sizeof value);
      if (!(value > 0.0f)) return 0;  // also NaN
      if (value >= 1.0f) return 65535;
      // Rounds halves up: 0.5 gives 32767.5 and becomes 32768. The two returns above keep the
      // product within 0 to 65535, so the cast cannot wrap.
      return static_cast<std::uint16_t>(std::lround(value * 65535.0f));
    }
  }
  return 0;
}

std::uint8_t sample_u8(const std::uint8_t* at, SampleKind kind) noexcept {
  if (kind == SampleKind::U8) return at[0];
  // Rounds the 16-bit value to the nearest 8-bit one.
  return static_cast<std::uint8_t>((sample_u16(at, kind) * 255U + 32767U) / 65535U);
}

// Expands every complete pixel of the picture to RGBA with `Out` samples (1 or 2 bytes each).
template <class Out, class Read>
std::vector<std::uint8_t> expand_to_rgba(const DynamicImage& image, Out opaque, Read read) {
  const LayoutShape shape = shape_of(image.layout);
  const std::size_t in_size = shape.channels * sample_size(shape.kind);
  const std::uint64_t declared = static_cast<std::uint64_t>(image.width) * image.height;
  // `bytes` can be shorter than the size fields claim, so the loop is bounded by both. A 2 x 2
  // `Rgb8` picture holding 10 bytes yields min(4, 3) = 3 pixels, and the output is then 12 bytes
  // instead of 16.
  const std::size_t pixels =
      static_cast<std::size_t>(std::min<std::uint64_t>(declared, image.bytes.size() / in_size));
  std::vector<std::uint8_t> out(pixels * 4 * sizeof(Out));
  const std::size_t step = sample_size(shape.kind);
  for (std::size_t i = 0; i < pixels; ++i) {
    const std::uint8_t* in = image.bytes.data() + i * in_size;
    std::array<Out, 4> rgba{};
    if (shape.channels <= 2) {
      const Out gray = read(in, shape.kind);
      // The second sample is read only when the layout has alpha; for plain gray it would belong
      // to the next pixel, or lie past the end on the last one.
      rgba = {gray, gray, gray, shape.channels == 2 ? read(in + step, shape.kind) : opaque};
    } else {
      rgba = {read(in, shape.kind), read(in + step, shape.kind), read(in + 2 * step, shape.kind),
              shape.channels == 4 ? read(in + 3 * step, shape.kind) : opaque};
    }
    std::uint8_t* dst = out.data() + i * 4 * sizeof(Out);
    for (std::size_t c = 0; c < 4; ++c) {
      // Low byte first, the order `sample_u16` reads: 0x1234 is stored as 0x34, 0x12.
      for (std::size_t b = 0; b < sizeof(Out); ++b)
        dst[c * sizeof(Out) + b] = static_cast<std::uint8_t>(rgba[c] >> (8 * b));
    }
  }
  return out;
}

bool starts_with(std::span<const std::uint8_t> bytes, std::size_t offset, std::string_view magic) {
  // The first test keeps the subtraction in the second from wrapping below zero when the buffer
  // ends before `offset`.
  if (bytes.size() < offset || bytes.size() - offset < magic.size()) return false;
  return std::memcmp(bytes.data() + offset, magic.data(), magic.size()) == 0;
}

}  // namespace

std::string_view decoder_format_name(DecoderFormat format) noexcept {
  const auto index = static_cast<std::size_t>(format);
  return index < FORMAT_NAMES.size() ? FORMAT_NAMES[index] : std::string_view("Unknown");
}

std::size_t bytes_per_pixel(ColorLayout layout) noexcept {
  const LayoutShape shape = shape_of(layout);
  return shape.channels * sample_size(shape.kind);
}

std::vector<std::uint8_t> DynamicImage::to_rgba8() const {
  // The layouts decoders give, as straight loops; the rest through the general expansion.
  if (layout == ColorLayout::Rgb8 || layout == ColorLayout::L8) {
    const std::size_t in_size = layout == ColorLayout::Rgb8 ? 3 : 1;
    // The same bound as in `expand_to_rgba`; both paths have to agree on how many pixels a short
    // buffer yields.
    const std::size_t pixels = static_cast<std::size_t>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(width) * height, bytes.size() / in_size));
    std::vector<std::uint8_t> out(pixels * 4);
    const std::uint8_t* in = bytes.data();
    std::uint8_t* dst = out.data();
    if (in_size == 3) {
      for (std::size_t i = 0; i < pixels; ++i, in += 3, dst += 4) {
        dst[0] = in[0];
        dst[1] = in[1];
        dst[2] = in[2];
        dst[3] = 255;
      }
    } else {
      for (std::size_t i = 0; i < pixels; ++i, ++in, dst += 4) {
        dst[0] = dst[1] = dst[2] = *in;
        dst[3] = 255;
      }
    }
    return out;
  }
  return expand_to_rgba<std::uint8_t>(*this, 255, sample_u8);
}

std::vector<std::uint8_t> DynamicImage::to_rgba16() const {
  return expand_to_rgba<std::uint16_t>(*this, 65535, sample_u16);
}

namespace detail {

// The sides are tested before the multiplication, which keeps the product small: at most 16384 *
// 16384 * 16 = 2^32 bytes, far from wrapping 64 bits. Both limits are inclusive. At the largest
// size `La8` needs exactly 536870912 bytes and passes, while `Rgb8` needs 805306368 and is
// refused.
std::optional<ImageError> check_decoded_size(std::uint64_t width, std::uint64_t height, ColorLayout layout) {
  if (width > MAX_SIDE || height > MAX_SIDE) {
    return ImageError{"image dimensions " + std::to_string(width) + " x " + std::to_string(height) +
                      " exceed the limit of " + std::to_string(MAX_SIDE) + " pixels per side"};
  }
  const std::uint64_t bytes = width * height * bytes_per_pixel(layout);
  if (bytes > MAX_DECODED_BYTES) {
    return ImageError{"image dimensions " + std::to_string(width) + " x " + std::to_string(height) +
                      " need " + std::to_string(bytes) + " decoded bytes, more than the limit of " +
                      std::to_string(MAX_DECODED_BYTES)};
  }
  return std::nullopt;
}

}  // namespace detail

namespace {
// Relaxed ordering is enough because the number guards no other data.
std::atomic<std::uint64_t> decodes{0};
}  // namespace

std::uint64_t decode_count() noexcept { return decodes.load(std::memory_order_relaxed); }

platform::base::Expected<DynamicImage, ImageError> decode(std::span<const std::uint8_t> bytes,
                                                          DecoderFormat format, DecodeOptions options) {
  // Counted before the format is looked at, so failed and unsupported calls count too.
  // `read_header` and `decode_working_bytes` leave the counter alone.
  decodes.fetch_add(1, std::memory_order_relaxed);
  switch (format) {
    case DecoderFormat::Png:
      return detail::decode_png(bytes, options);
    case DecoderFormat::Jpeg:
      return detail::decode_jpeg(bytes, options);
    default:
      break;
  }
  return platform::base::Unexpected(
      ImageError{"decoding " + std::string(decoder_format_name(format)) + " pictures is not supported"});
}

// Has to accept the same formats as `decode`, with the same error text for the rest, since callers
// rely on the two agreeing.
platform::base::Expected<PictureHeader, ImageError> read_header(std::span<const std::uint8_t> bytes,
                                                                DecoderFormat format, DecodeOptions options) {
  switch (format) {
    case DecoderFormat::Png:
      return detail::read_png_header(bytes, options);
    case DecoderFormat::Jpeg:
      return detail::read_jpeg_header(bytes, options);
    default:
      break;
  }
  return platform::base::Unexpected(
      ImageError{"decoding " + std::string(decoder_format_name(format)) + " pictures is not supported"});
}

std::uint64_t decode_working_bytes(std::span<const std::uint8_t> bytes, DecoderFormat format,
                                   DecodeOptions options) {
  return format == DecoderFormat::Png ? detail::png_working_bytes(bytes, options) : 0;
}

platform::base::Expected<DecoderFormat, ImageError> guess_format(std::span<const std::uint8_t> bytes) {
  struct Signature {
    std::string_view magic;
    DecoderFormat format;
  };
  using namespace std::string_view_literals;
  // The `sv` suffix keeps the full literal length. Built from a plain C string, a signature would
  // stop at its first NUL: the `Tiff` ones would lose bytes, and the `Ico` one would have nothing
  // left and match any buffer.
  static constexpr Signature SIGNATURES[] = {
      {"\x89PNG\r\n\x1a\n"sv, DecoderFormat::Png},
      {"\xff\xd8\xff"sv, DecoderFormat::Jpeg},
      {"GIF87a"sv, DecoderFormat::Gif},
      {"GIF89a"sv, DecoderFormat::Gif},
      {"II*\0"sv, DecoderFormat::Tiff},
      {"MM\0*"sv, DecoderFormat::Tiff},
      {"DDS "sv, DecoderFormat::Dds},
      {"BM"sv, DecoderFormat::Bmp},
      {"\0\0\1\0"sv, DecoderFormat::Ico},
      {"#?RADIANCE"sv, DecoderFormat::Hdr},
      {"#?RGBE"sv, DecoderFormat::Hdr},
      {"\x76\x2f\x31\x01"sv, DecoderFormat::OpenExr},
      {"farbfeld"sv, DecoderFormat::Farbfeld},
      {"qoif"sv, DecoderFormat::Qoi},
  };
  for (const Signature& signature : SIGNATURES) {
    if (starts_with(bytes, 0, signature.magic)) return signature.format;
  }
  // RIFF also wraps other kinds of file, such as WAV audio, so the tag after the four size bytes
  // has to match as well.
  if (starts_with(bytes, 0, "RIFF") && starts_with(bytes, 8, "WEBP")) return DecoderFormat::WebP;
  if (bytes.size() >= 2 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '7') return DecoderFormat::Pnm;
  // The file opens with a box whose first four bytes are its length, so the type is looked for at
  // offset 4 and the brand at offset 8.
  if (starts_with(bytes, 4, "ftyp") && (starts_with(bytes, 8, "avif") || starts_with(bytes, 8, "avis"))) {
    return DecoderFormat::Avif;
  }
  // Only three loosely matched bytes, so it runs after the more specific tests.
  if (bytes.size() >= 3 && bytes[0] == 0x0a && bytes[1] <= 5 && bytes[2] == 1) return DecoderFormat::Pcx;
  // Reached by an empty buffer, by one cut off inside its signature, and by `Tga` data, for which
  // there is no test above.
  return platform::base::Unexpected(ImageError{"The image format could not be determined"});
}

}  // namespace platform::image
