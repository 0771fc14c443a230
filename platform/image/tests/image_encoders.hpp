#pragma once

// Small PNG and JPEG writers over libpng and libjpeg, so that tests, seed generators and benches
// make their pictures in code. Inputs are trusted: a library error aborts with its message.

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>
// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

namespace image_encoders {

struct PngPicture {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  int color_type = PNG_COLOR_TYPE_GRAY;
  int bit_depth = 8;
  bool interlaced = false;
  // One value per sample (palette pictures: one index per pixel), row after row.
  std::vector<std::uint16_t> samples;
  std::vector<png_color> palette;
  // tRNS: alpha per palette entry, or the one transparent gray / RGB value.
  std::vector<std::uint8_t> palette_alpha;
  std::optional<png_color_16> transparent;
  // How the writer filters and compresses: the filters it may choose from (PNG_FILTER_NONE to
  // PNG_ALL_FILTERS; 0 keeps libpng's choice), the size of its IDAT chunks (0: libpng's), and
  // the deflate window's size in bits.
  int filters = 0;
  std::size_t idat_size = 0;
  int window_bits = 15;
};

[[noreturn]] inline void png_abort(png_structp, png_const_charp message) {
  std::fprintf(stderr, "test PNG writer: %s\n", message);
  std::abort();
}

inline void png_append(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

inline int png_channels(int color_type) {
  switch (color_type) {
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      return 2;
    case PNG_COLOR_TYPE_RGB:
      return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA:
      return 4;
    default:
      return 1;
  }
}

// The rows of the picture in PNG's byte form: low depths packed from the high bit, 16-bit big-endian.
inline std::vector<std::vector<std::uint8_t>> png_rows(const PngPicture& picture) {
  const std::size_t per_row = picture.width * static_cast<std::size_t>(png_channels(picture.color_type));
  const std::size_t row_bytes = (per_row * static_cast<std::size_t>(picture.bit_depth) + 7) / 8;
  std::vector<std::vector<std::uint8_t>> rows(picture.height, std::vector<std::uint8_t>(row_bytes));
  for (std::size_t y = 0; y < picture.height; ++y) {
    for (std::size_t i = 0; i < per_row; ++i) {
      const std::uint16_t value = picture.samples.at(y * per_row + i);
      auto& row = rows[y];
      if (picture.bit_depth == 16) {
        row[2 * i] = static_cast<std::uint8_t>(value >> 8);
        row[2 * i + 1] = static_cast<std::uint8_t>(value);
      } else if (picture.bit_depth == 8) {
        row[i] = static_cast<std::uint8_t>(value);
      } else {
        const std::size_t bit = i * static_cast<std::size_t>(picture.bit_depth);
        const int shift = 8 - picture.bit_depth - static_cast<int>(bit % 8);
        row[bit / 8] = static_cast<std::uint8_t>(row[bit / 8] | (value << shift));
      }
    }
  }
  return rows;
}

inline bool png_write_rows(png_structp png, png_infop info, const PngPicture& picture, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, picture.width, picture.height, picture.bit_depth, picture.color_type,
               picture.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (picture.filters != 0) png_set_filter(png, PNG_FILTER_TYPE_BASE, picture.filters);
  if (picture.idat_size != 0) png_set_compression_buffer_size(png, picture.idat_size);
  if (picture.window_bits != 15) png_set_compression_window_bits(png, picture.window_bits);
  if (!picture.palette.empty()) {
    png_set_PLTE(png, info, picture.palette.data(), static_cast<int>(picture.palette.size()));
  }
  if (!picture.palette_alpha.empty()) {
    png_set_tRNS(png, info, picture.palette_alpha.data(), static_cast<int>(picture.palette_alpha.size()),
                 nullptr);
  } else if (picture.transparent) {
    png_color_16 value = *picture.transparent;
    png_set_tRNS(png, info, nullptr, 0, &value);
  }
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, info);
  return true;
}

inline std::vector<std::uint8_t> encode_png(const PngPicture& picture) {
  std::vector<std::uint8_t> out;
  auto rows = png_rows(picture);
  std::vector<png_bytep> row_pointers;
  for (auto& row : rows) row_pointers.push_back(row.data());
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_abort, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, png_append, nullptr);
  const bool written = png_write_rows(png, info, picture, row_pointers.data());
  png_destroy_write_struct(&png, &info);
  if (!written) std::abort();
  return out;
}

// The offset of the first chunk of this type (its length field), or npos.
inline std::size_t find_png_chunk(const std::vector<std::uint8_t>& png, const char* type) {
  std::size_t at = 8;
  while (at + 8 <= png.size()) {
    const std::size_t length = (std::size_t{png[at]} << 24) | (std::size_t{png[at + 1]} << 16) |
                               (std::size_t{png[at + 2]} << 8) | png[at + 3];
    if (std::memcmp(png.data() + at + 4, type, 4) == 0) return at;
    at += 12 + length;
  }
  return static_cast<std::size_t>(-1);
}

// Recomputes the CRC of the chunk whose length field is at `at`.
inline void fix_png_crc(std::vector<std::uint8_t>& png, std::size_t at) {
  const std::size_t length = (std::size_t{png[at]} << 24) | (std::size_t{png[at + 1]} << 16) |
                             (std::size_t{png[at + 2]} << 8) | png[at + 3];
  const auto crc = static_cast<std::uint32_t>(crc32(0, png.data() + at + 4, static_cast<uInt>(length + 4)));
  for (int i = 0; i < 4; ++i) png[at + 8 + length + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
}

inline void put_be32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

// A PNG whose IHDR claims this size (its pixel data stays that of a 1 x 1 picture).
inline std::vector<std::uint8_t> png_claiming_size(std::uint32_t width, std::uint32_t height,
                                                   int color_type) {
  PngPicture picture;
  picture.color_type = color_type;
  picture.samples.assign(static_cast<std::size_t>(png_channels(color_type)), 7);
  auto png = encode_png(picture);
  const std::size_t ihdr = find_png_chunk(png, "IHDR");
  put_be32(png, ihdr + 8, width);
  put_be32(png, ihdr + 12, height);
  fix_png_crc(png, ihdr);
  return png;
}

// A chunk with its length and CRC, to be put into a file.
inline std::vector<std::uint8_t> png_chunk(const char* type, const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> out(4);
  put_be32(out, 0, static_cast<std::uint32_t>(data.size()));
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  out.resize(out.size() + 4);
  fix_png_crc(out, 0);
  return out;
}

// The image data of a PNG written by `encode_png` (one run of IDAT chunks), inflated.
inline std::vector<std::uint8_t> png_inflated_data(const std::vector<std::uint8_t>& png) {
  std::vector<std::uint8_t> stream;
  for (std::size_t at = find_png_chunk(png, "IDAT"); at + 12 <= png.size() && std::memcmp(png.data() + at + 4, "IDAT", 4) == 0;) {
    const std::size_t length = std::size_t{png[at]} << 24 | std::size_t{png[at + 1]} << 16 |
                               std::size_t{png[at + 2]} << 8 | png[at + 3];
    stream.insert(stream.end(), png.begin() + static_cast<std::ptrdiff_t>(at + 8),
                  png.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
    at += 12 + length;
  }
  std::vector<std::uint8_t> raw(1 << 22);
  uLongf size = static_cast<uLongf>(raw.size());
  if (uncompress(raw.data(), &size, stream.data(), static_cast<uLong>(stream.size())) != Z_OK) std::abort();
  raw.resize(size);
  return raw;
}

// The PNG with its image data and IEND replaced: `before` as IDAT chunks, IEND, `after` as IDAT
// chunks.
inline std::vector<std::uint8_t> png_with_idats(const std::vector<std::uint8_t>& png,
                                                const std::vector<std::vector<std::uint8_t>>& before,
                                                const std::vector<std::vector<std::uint8_t>>& after = {}) {
  std::vector<std::uint8_t> out(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(find_png_chunk(png, "IDAT")));
  for (const auto& data : before) {
    const auto chunk = png_chunk("IDAT", data);
    out.insert(out.end(), chunk.begin(), chunk.end());
  }
  const auto iend = png_chunk("IEND", {});
  out.insert(out.end(), iend.begin(), iend.end());
  for (const auto& data : after) {
    const auto chunk = png_chunk("IDAT", data);
    out.insert(out.end(), chunk.begin(), chunk.end());
  }
  return out;
}

// `raw` deflated in two pieces with a window of 2^`window_bits` bytes: the first holds every byte
// of `raw` and ends at a byte boundary (a sync flush), the second the stream's last block and its
// Adler-32.
inline std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>> deflate_in_two(const std::vector<std::uint8_t>& raw,
                                                                                      int window_bits = 15) {
  z_stream stream{};
  if (deflateInit2(&stream, 6, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
  std::vector<std::uint8_t> rows(deflateBound(&stream, static_cast<uLong>(raw.size())) + 64);
  stream.next_in = const_cast<Bytef*>(raw.data());
  stream.avail_in = static_cast<uInt>(raw.size());
  stream.next_out = rows.data();
  stream.avail_out = static_cast<uInt>(rows.size());
  if (deflate(&stream, Z_SYNC_FLUSH) != Z_OK || stream.avail_in != 0) std::abort();
  rows.resize(rows.size() - stream.avail_out);
  std::vector<std::uint8_t> end(64);
  stream.next_out = end.data();
  stream.avail_out = static_cast<uInt>(end.size());
  if (deflate(&stream, Z_FINISH) != Z_STREAM_END) std::abort();
  end.resize(end.size() - stream.avail_out);
  deflateEnd(&stream);
  return {rows, end};
}

struct NamedPng {
  const char* name;
  std::vector<std::uint8_t> png;
};

// The picture with its image data damaged only after the last row: the Adler-32 wrong in an IDAT
// of its own (also behind 300 ancillary chunks with a wrong CRC, each of which a reader may warn
// about), the stream cut right after the rows, and the stream's end in an IDAT after IEND.
inline std::vector<NamedPng> png_damaged_after_the_rows(const std::vector<std::uint8_t>& png, int window_bits = 15) {
  const auto [rows, end] = deflate_in_two(png_inflated_data(png), window_bits);
  std::vector<std::uint8_t> wrong_check = end;
  wrong_check.back() ^= 0x5a;
  std::vector<std::uint8_t> crowded = png_with_idats(png, {rows, wrong_check});
  std::vector<std::uint8_t> damaged_text = png_chunk("tEXt", {'k', 0, 'v'});
  damaged_text.back() ^= 1;
  for (int i = 0; i < 300; ++i) {
    crowded.insert(crowded.begin() + static_cast<std::ptrdiff_t>(find_png_chunk(crowded, "IDAT")), damaged_text.begin(),
                   damaged_text.end());
  }
  return {
      {"a wrong Adler-32 in a later IDAT", png_with_idats(png, {rows, wrong_check})},
      {"a wrong Adler-32 behind 300 damaged ancillary chunks", crowded},
      {"a stream cut right after the last row", png_with_idats(png, {rows})},
      {"the stream's end in an IDAT after IEND", png_with_idats(png, {rows}, {end})},
  };
}

struct JpegPicture {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  int components = 3;
  J_COLOR_SPACE input_space = JCS_RGB;
  // The colour space stored in the file; JCS_UNKNOWN keeps libjpeg's default for the input.
  J_COLOR_SPACE stored_space = JCS_UNKNOWN;
  std::vector<std::uint8_t> pixels;
  int quality = 95;
  bool progressive = false;
  // A scan script of its own, in place of the default one (or the progressive one).
  std::vector<jpeg_scan_info> scans;
};

struct JpegAbort {
  jpeg_error_mgr manager;
};

[[noreturn]] inline void jpeg_abort_writer(j_common_ptr cinfo) {
  char message[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, message);
  std::fprintf(stderr, "test JPEG writer: %s\n", message);
  std::abort();
}

inline std::vector<std::uint8_t> encode_jpeg(const JpegPicture& picture) {
  jpeg_compress_struct info{};
  jpeg_error_mgr error{};
  info.err = jpeg_std_error(&error);
  error.error_exit = jpeg_abort_writer;
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = picture.width;
  info.image_height = picture.height;
  info.input_components = picture.components;
  info.in_color_space = picture.input_space;
  jpeg_set_defaults(&info);
  if (picture.stored_space != JCS_UNKNOWN) jpeg_set_colorspace(&info, picture.stored_space);
  jpeg_set_quality(&info, picture.quality, TRUE);
  if (picture.progressive) jpeg_simple_progression(&info);
  if (!picture.scans.empty()) {
    info.scan_info = picture.scans.data();
    info.num_scans = static_cast<int>(picture.scans.size());
  }
  jpeg_start_compress(&info, TRUE);
  const std::size_t stride = picture.width * static_cast<std::size_t>(picture.components);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<JSAMPLE*>(picture.pixels.data() + info.next_scanline * stride);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  std::vector<std::uint8_t> out(buffer, buffer + size);
  jpeg_destroy_compress(&info);
  std::free(buffer);
  return out;
}

// A progressive scan script of exactly `count` scans (190 to 2647) for a three-component picture:
// one interleaved DC scan, then every AC coefficient of every component in a scan of its own,
// refined by successive approximation as often as needed to reach the count.
inline std::vector<jpeg_scan_info> progressive_script(int count) {
  std::vector<jpeg_scan_info> scans;
  jpeg_scan_info dc{};
  dc.comps_in_scan = 3;
  dc.component_index[0] = 0;
  dc.component_index[1] = 1;
  dc.component_index[2] = 2;
  scans.push_back(dc);
  const int pairs = 3 * 63;
  const int ac_scans = count - 1;
  for (int pair = 0; pair < pairs; ++pair) {
    const int passes = ac_scans / pairs + (pair < ac_scans % pairs ? 1 : 0);
    for (int pass = 0; pass < passes; ++pass) {
      jpeg_scan_info scan{};
      scan.comps_in_scan = 1;
      scan.component_index[0] = pair / 63;
      scan.Ss = scan.Se = 1 + pair % 63;
      scan.Ah = pass == 0 ? 0 : passes - pass;
      scan.Al = passes - 1 - pass;
      scans.push_back(scan);
    }
  }
  return scans;
}

}  // namespace image_encoders
