#pragma once

// libpng reading a PNG into the decoder's layouts with every check it has (each chunk's CRC and the
// zlib stream's Adler-32): the reference the tests, the differential fuzz target and the bench
// hold the decoder to. `warnings` receives libpng's warnings, one a line: libpng reports some
// damage (of the image data found after the last row, say) only as a warning and keeps the picture.
//
// What libpng does not read, or reads loosely, is read once more after it with zlib alone (see
// `check_image_data`): the image data to its end, and each copy's reach against the window the
// stream's header names. A copy past the window makes the reference refuse the file; damage
// after the last row (the stream cut, a wrong check value, more data than the rows) is a warning
// line that starts with `AFTER_THE_ROWS`, and the picture is kept, as libpng keeps it.

#include "platform/image/decode.hpp"
#include "../src/decoders.hpp"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace png_reference {

using namespace platform::image;


// libpng reads ancillary chunks whole into memory, sized by the length the chunk claims. Its own
// allocations are small otherwise (rows, tables, the inflate window; the pixels are ours), so any
// request above this bound is refused as out of memory rather than granted gigabytes.
inline constexpr png_alloc_size_t MAX_CHUNK_BYTES = 8 * 1024 * 1024;
inline constexpr png_alloc_size_t MAX_LIBPNG_ALLOCATION = 2 * MAX_CHUNK_BYTES;

inline png_voidp png_bounded_malloc(png_structp, png_alloc_size_t size) {
  return size <= MAX_LIBPNG_ALLOCATION ? std::malloc(size) : nullptr;
}

inline void png_bounded_free(png_structp, png_voidp pointer) { std::free(pointer); }

struct PngInput {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t offset;
  char message[256];
  std::string warnings;
};

[[noreturn]] inline void png_fail(png_structp png, png_const_charp message) {
  auto* input = static_cast<PngInput*>(png_get_error_ptr(png));
  std::snprintf(input->message, sizeof input->message, "%s", message != nullptr ? message : "PNG error");
  png_longjmp(png, 1);
}

// Warnings are kept: a damaged stream found only after the last row is one.
inline void png_ignore_warning(png_structp png, png_const_charp message) {
  auto* input = static_cast<PngInput*>(png_get_error_ptr(png));
  if (input->warnings.size() < 4096) input->warnings += std::string(message != nullptr ? message : "") + "\n";
}

inline void png_read_input(png_structp png, png_bytep out, png_size_t length) {
  auto* input = static_cast<PngInput*>(png_get_io_ptr(png));
  if (length > input->size - input->offset) png_error(png, "unexpected end of PNG data");
  std::memcpy(out, input->data + input->offset, length);
  input->offset += length;
}

// Frees libpng's state on every way out.
struct PngReadState {
  png_structp png = nullptr;
  png_infop info = nullptr;
  PngReadState() = default;
  PngReadState(const PngReadState&) = delete;
  PngReadState& operator=(const PngReadState&) = delete;
  ~PngReadState() {
    if (png != nullptr) png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
  }
};

// How the rows libpng gives are widened into the output layout, one row at a time.
enum class RowExpansion : std::uint8_t { None, GrayToRgba, GrayAlphaToRgba, RgbToRgba, Rgb16ToRgba16 };

struct PngHeader {
  std::uint32_t width;
  std::uint32_t height;
  int channels;
  int bit_depth;
  std::size_t row_bytes;  // of the rows libpng gives
  bool interlaced;
  RowExpansion expansion;  // from libpng's rows to the output's
};

// Reads the chunks up to the image data and sets the expansions: palette to RGB, gray below 8 bits
// to 8, transparency chunks to an alpha channel, 16-bit samples to little-endian, and the passes of
// an interlaced picture merged. With `options.rgba8` 8-bit pictures come out as RGBA (gray copied
// into red, green and blue, a missing alpha 255), with `options.rgba16` 16-bit RGB as RGBA (alpha
// 65535), in the caller's buffer without a second one: a sequential picture's rows are widened by
// `expand_row` as each is read (one tight pass over a row still in cache, faster than libpng's own
// gray and filler steps, which take one pass each), an interlaced picture's by libpng, as its rows
// are visited in several passes.
inline bool png_read_header(png_structp png, png_infop info, PngHeader& header, DecodeOptions options) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  const png_byte color_type = png_get_color_type(png, info);
  const png_byte bit_depth = png_get_bit_depth(png, info);
  const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  const bool interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
  if (color_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (color_type == PNG_COLOR_TYPE_GRAY && bit_depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (transparency) png_set_tRNS_to_alpha(png);
  if (bit_depth == 16) png_set_swap(png);
  const bool has_alpha = (color_type & PNG_COLOR_MASK_ALPHA) != 0 || transparency;
  const bool gray = (color_type & PNG_COLOR_MASK_COLOR) == 0;
  RowExpansion expansion = RowExpansion::None;
  if (options.rgba8 && bit_depth <= 8 && (gray || !has_alpha)) {
    expansion = !gray ? RowExpansion::RgbToRgba : has_alpha ? RowExpansion::GrayAlphaToRgba : RowExpansion::GrayToRgba;
  }
  if (options.rgba16 && bit_depth == 16 && !gray && !has_alpha) expansion = RowExpansion::Rgb16ToRgba16;
  if (interlaced && expansion != RowExpansion::None) {
    if (gray) png_set_gray_to_rgb(png);
    if (!has_alpha) png_set_add_alpha(png, bit_depth == 16 ? 0xFFFF : 0xFF, PNG_FILLER_AFTER);
    expansion = RowExpansion::None;
  }
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  header.width = png_get_image_width(png, info);
  header.height = png_get_image_height(png, info);
  header.channels = png_get_channels(png, info);
  header.bit_depth = png_get_bit_depth(png, info);
  header.row_bytes = png_get_rowbytes(png, info);
  header.interlaced = interlaced;
  header.expansion = expansion;
  return true;
}

// Widens one row of `width` pixels from `in` (libpng's row) into `out` (the output's).
inline void expand_row(RowExpansion expansion, const std::uint8_t* in, std::uint8_t* out, std::uint32_t width) {
  switch (expansion) {
    case RowExpansion::None:
      break;
    case RowExpansion::GrayToRgba:
      for (std::uint32_t x = 0; x < width; ++x, ++in, out += 4) {
        out[0] = out[1] = out[2] = in[0];
        out[3] = 0xFF;
      }
      break;
    case RowExpansion::GrayAlphaToRgba:
      for (std::uint32_t x = 0; x < width; ++x, in += 2, out += 4) {
        out[0] = out[1] = out[2] = in[0];
        out[3] = in[1];
      }
      break;
    case RowExpansion::RgbToRgba:
      for (std::uint32_t x = 0; x < width; ++x, in += 3, out += 4) {
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
        out[3] = 0xFF;
      }
      break;
    case RowExpansion::Rgb16ToRgba16:
      for (std::uint32_t x = 0; x < width; ++x, in += 6, out += 8) {
        std::memcpy(out, in, 6);
        out[6] = out[7] = 0xFF;
      }
      break;
  }
}

// A sequential picture is read row by row into reserved memory that grows a row at a time, so a
// short file that claims a large picture fails before most of its buffer is touched. A row to be
// widened is read into `row` (libpng's row size) first.
inline bool png_read_sequential(png_structp png, png_infop info, const PngHeader& header, std::vector<std::uint8_t>& pixels,
                         std::size_t stride, std::uint8_t* row) {
  if (setjmp(png_jmpbuf(png))) return false;
  for (std::uint32_t y = 0; y < header.height; ++y) {
    pixels.resize(pixels.size() + stride);  // within the reserved capacity
    std::uint8_t* out = pixels.data() + pixels.size() - stride;
    if (header.expansion == RowExpansion::None) {
      png_read_row(png, out, nullptr);
    } else {
      png_read_row(png, row, nullptr);
      expand_row(header.expansion, row, out, header.width);
    }
  }
  png_read_end(png, info);
  return true;
}

// An interlaced picture visits the rows again in each pass and needs the whole buffer at once.
inline bool png_read_interlaced(png_structp png, png_infop info, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  png_read_end(png, info);
  return true;
}

inline std::optional<ColorLayout> png_layout(int channels, int bit_depth) {
  static constexpr ColorLayout EIGHT[] = {ColorLayout::L8, ColorLayout::La8, ColorLayout::Rgb8,
                                          ColorLayout::Rgba8};
  static constexpr ColorLayout SIXTEEN[] = {ColorLayout::L16, ColorLayout::La16, ColorLayout::Rgb16,
                                            ColorLayout::Rgba16};
  if (channels < 1 || channels > 4) return std::nullopt;
  if (bit_depth == 8) return EIGHT[channels - 1];
  if (bit_depth == 16) return SIXTEEN[channels - 1];
  return std::nullopt;
}

// The decoder's size limits, with its messages.
using platform::image::detail::check_decoded_size;

inline platform::base::Unexpected<ImageError> png_error_value(const PngInput& input) {
  return platform::base::Unexpected(ImageError{std::string(input.message)});
}



// The start of the warning line for damage the stream check finds after the last row.
inline constexpr const char* AFTER_THE_ROWS = "image data after the last row: ";

inline std::uint32_t png_be32(const std::uint8_t* at) {
  return static_cast<std::uint32_t>(at[0]) << 24 | static_cast<std::uint32_t>(at[1]) << 16 |
         static_cast<std::uint32_t>(at[2]) << 8 | static_cast<std::uint32_t>(at[3]);
}

// The bytes of the filtered rows (a filter byte each) of the picture whose IHDR libpng accepted,
// over libpng's own pass sizes.
inline std::uint64_t png_filtered_bytes(std::span<const std::uint8_t> bytes) {
  const std::uint32_t width = png_be32(bytes.data() + 16);
  const std::uint32_t height = png_be32(bytes.data() + 20);
  const unsigned depth = bytes[24];
  const unsigned color_type = bytes[25];
  const unsigned channels = color_type == 2 ? 3 : color_type == 4 ? 2 : color_type == 6 ? 4 : 1;
  const unsigned pixel_bits = depth * channels;
  const auto row = [&](std::uint64_t columns) { return (columns * pixel_bits + 7) / 8 + 1; };
  if (bytes[28] == 0) return std::uint64_t{height} * row(width);
  std::uint64_t total = 0;
  for (int pass = 0; pass < 7; ++pass) {
    const std::uint64_t columns = PNG_PASS_COLS(std::uint64_t{width}, pass);
    const std::uint64_t rows = PNG_PASS_ROWS(std::uint64_t{height}, pass);
    if (columns != 0) total += rows * row(columns);
  }
  return total;
}

// What the stream check finds: a refusal (damage inside the rows that libpng let through) or a
// warning (damage after them), or neither.
struct StreamCheck {
  std::optional<std::string> refusal;
  std::optional<std::string> after_rows;
};

// Inflates the image data libpng read (the run of IDAT chunks from the first) with zlib to the
// stream's end, into a scratch buffer. When the header names a window smaller than 32 KiB the
// output is taken one byte a call, however the data is split over the chunks (empty ones among
// them): zlib then measures every copy against what its window holds, the declared window, where
// a larger output buffer would let it copy from that buffer too.
inline StreamCheck check_image_data(std::span<const std::uint8_t> bytes) {
  StreamCheck found;
  const std::uint64_t filtered = png_filtered_bytes(bytes);
  std::vector<std::span<const std::uint8_t>> run;
  bool in_run = false;
  for (std::size_t at = 8; bytes.size() - at >= 12;) {
    const std::uint32_t length = png_be32(bytes.data() + at);
    if (length > bytes.size() - at - 12) break;
    const bool idat = std::memcmp(bytes.data() + at + 4, "IDAT", 4) == 0;
    if (in_run && !idat) break;
    if (idat) {
      in_run = true;
      run.emplace_back(bytes.data() + at + 8, length);
    }
    at += std::size_t{length} + 12;
  }
  z_stream stream{};
  if (inflateInit2(&stream, 0) != Z_OK) {
    found.refusal = "out of memory for the stream check";
    return found;
  }
  // The header's first byte names the window: it is in the first chunk that holds any data,
  // which need not be the run's first.
  const auto first = std::find_if(run.begin(), run.end(), [](std::span<const std::uint8_t> piece) { return !piece.empty(); });
  const bool small_window = first != run.end() && ((*first)[0] >> 4) < 7;
  std::vector<std::uint8_t> scratch(small_window ? 1 : 32 * 1024);
  std::uint64_t produced = 0;
  std::size_t next = 0;
  const auto damage = [&](std::string what) {
    if (produced >= filtered) {
      found.after_rows = AFTER_THE_ROWS + what;
    } else {
      found.refusal = "IDAT: " + what;
    }
  };
  for (;;) {
    if (stream.avail_in == 0) {
      while (next < run.size() && run[next].empty()) ++next;
      if (next == run.size()) {
        damage("the stream is cut short");
        break;
      }
      stream.next_in = const_cast<Bytef*>(run[next].data());
      stream.avail_in = static_cast<uInt>(run[next].size());
      ++next;
    }
    stream.next_out = scratch.data();
    stream.avail_out = static_cast<uInt>(scratch.size());
    const int result = inflate(&stream, Z_NO_FLUSH);
    produced += scratch.size() - stream.avail_out;
    if (produced > filtered) {
      damage("more data than the rows");
      break;
    }
    if (result == Z_STREAM_END) break;
    if (result != Z_OK && !(result == Z_BUF_ERROR && stream.avail_in == 0)) {
      damage(stream.msg != nullptr ? stream.msg : "damaged compressed data");
      break;
    }
  }
  inflateEnd(&stream);
  return found;
}

// Starts a read of `bytes`: libpng's state set up and the header read with the expansions set.
// The layout the rows will have, or the error.
inline platform::base::Expected<ColorLayout, ImageError> png_start(PngInput& input, PngReadState& state,
                                                            PngHeader& header, DecodeOptions options) {
  state.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &input, png_fail, png_ignore_warning, nullptr,
                                       png_bounded_malloc, png_bounded_free);
  if (state.png == nullptr) return platform::base::Unexpected(ImageError{"out of memory for the PNG reader"});
  state.info = png_create_info_struct(state.png);
  if (state.info == nullptr)
    return platform::base::Unexpected(ImageError{"out of memory for the PNG reader"});
  png_set_read_fn(state.png, &input, png_read_input);
  // Our own size limits give the refusal; libpng's side limit would come first otherwise.
  png_set_user_limits(state.png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  png_set_chunk_malloc_max(state.png, MAX_CHUNK_BYTES);

  if (!png_read_header(state.png, state.info, header, options)) return png_error_value(input);
  const std::optional<ColorLayout> layout =
      header.expansion == RowExpansion::None     ? png_layout(header.channels, header.bit_depth)
      : header.expansion == RowExpansion::Rgb16ToRgba16 ? std::optional(ColorLayout::Rgba16)
                                                        : std::optional(ColorLayout::Rgba8);
  if (!layout) {
    return platform::base::Unexpected(
        ImageError{"unsupported PNG sample layout: " + std::to_string(header.channels) + " channels of " +
                   std::to_string(header.bit_depth) + " bits"});
  }
  return *layout;
}


inline platform::base::Expected<PictureHeader, ImageError> read_png_header(std::span<const std::uint8_t> bytes,
                                                                     DecodeOptions options) {
  PngInput input{bytes.data(), bytes.size(), 0, {}, {}};
  PngReadState state;
  PngHeader header{};
  const auto layout = png_start(input, state, header, options);
  if (!layout) return platform::base::Unexpected(layout.error());
  return PictureHeader{*layout, header.width, header.height};
}

inline platform::base::Expected<DynamicImage, ImageError> decode_png(std::span<const std::uint8_t> bytes,
                                                           DecodeOptions options, std::string* warnings = nullptr) {
  PngInput input{bytes.data(), bytes.size(), 0, {}, {}};
  struct Report {
    PngInput& input;
    std::string* out;
    ~Report() {
      if (out != nullptr) *out = input.warnings;
    }
  } report{input, warnings};
  PngReadState state;
  PngHeader header{};
  const auto layout = png_start(input, state, header, options);
  if (!layout) return platform::base::Unexpected(layout.error());
  if (auto refused = check_decoded_size(header.width, header.height, *layout)) {
    return platform::base::Unexpected(std::move(*refused));
  }
  const std::size_t stride = static_cast<std::size_t>(header.width) * bytes_per_pixel(*layout);
  const std::size_t read_stride = header.expansion == RowExpansion::None
                                      ? stride
                                      : static_cast<std::size_t>(header.width) *
                                            static_cast<std::size_t>(header.channels * header.bit_depth / 8);
  if (header.row_bytes != read_stride) return platform::base::Unexpected(ImageError{"inconsistent PNG row size"});

  DynamicImage image;
  image.layout = *layout;
  image.width = header.width;
  image.height = header.height;
  if (!header.interlaced) {
    image.bytes.reserve(stride * header.height);
    std::vector<std::uint8_t> row(header.expansion == RowExpansion::None ? 0 : header.row_bytes);
    if (!png_read_sequential(state.png, state.info, header, image.bytes, stride, row.data())) {
      return png_error_value(input);
    }
  } else {
    image.bytes.resize(stride * header.height);
    std::vector<png_bytep> rows(header.height);
    for (std::size_t y = 0; y < rows.size(); ++y) rows[y] = image.bytes.data() + y * stride;
    if (!png_read_interlaced(state.png, state.info, rows.data())) return png_error_value(input);
  }
  const StreamCheck check = check_image_data(bytes);
  if (check.refusal) return platform::base::Unexpected(ImageError{*check.refusal});
  if (check.after_rows) input.warnings += *check.after_rows + "\n";
  return image;
}

}  // namespace png_reference
