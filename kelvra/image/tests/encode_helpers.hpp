#pragma once

// Small PNG and JPEG files made in memory for the tests, through the encoders of libpng and
// libjpeg.

#include <png.h>

#include <jpeglib.h>
#include <zlib.h>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace kelvra_image::encode_helpers {

using Bytes = std::vector<std::uint8_t>;

// PNG colour types of png.h: PNG_COLOR_TYPE_GRAY, _GRAY_ALPHA, _RGB, _RGB_ALPHA.
// `samples` holds width × height × channels samples of `bit_depth` (8 or 16) bits, 16-bit ones as
// host values.
inline Bytes encode_png(std::uint32_t width, std::uint32_t height, int color_type, int bit_depth,
                        const std::vector<std::uint16_t>& samples) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("the PNG encoder failed");
  }
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t length) {
        auto* sink = static_cast<Bytes*>(png_get_io_ptr(p));
        sink->insert(sink->end(), data, data + length);
      },
      nullptr);
  png_set_IHDR(png, info, width, height, bit_depth, color_type, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const std::size_t channels = png_get_channels(png, info);
  const std::size_t sample_bytes = bit_depth == 16 ? 2 : 1;
  const std::size_t row_samples = width * channels;
  std::vector<png_byte> row(row_samples * sample_bytes);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::size_t i = 0; i < row_samples; ++i) {
      const std::uint16_t v = samples[y * row_samples + i];
      if (sample_bytes == 2) {
        row[i * 2] = static_cast<png_byte>(v >> 8);  // PNG stores big-endian samples
        row[i * 2 + 1] = static_cast<png_byte>(v & 0xFF);
      } else {
        row[i] = static_cast<png_byte>(v);
      }
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// `png` with the width and height of its header replaced (and the header's checksum made right
// again), its pixel data left as it was.
inline Bytes with_png_size(Bytes png, std::uint32_t width, std::uint32_t height) {
  for (int i = 0; i < 4; ++i) {
    png[16 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(width >> (24 - 8 * i));
    png[20 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(height >> (24 - 8 * i));
  }
  const auto crc = static_cast<std::uint32_t>(crc32(0, png.data() + 12, 17));
  for (int i = 0; i < 4; ++i)
    png[29 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
  return png;
}

// An 8-bit RGBA PNG of one colour.
inline Bytes solid_rgba_png(std::uint32_t width, std::uint32_t height, std::uint8_t r, std::uint8_t g,
                            std::uint8_t b, std::uint8_t a) {
  std::vector<std::uint16_t> samples;
  samples.reserve(std::size_t{width} * height * 4);
  for (std::size_t i = 0; i < std::size_t{width} * height; ++i) samples.insert(samples.end(), {r, g, b, a});
  return encode_png(width, height, PNG_COLOR_TYPE_RGB_ALPHA, 8, samples);
}

// A JPEG of `components` (1: gray, 3: RGB) 8-bit samples per pixel.
inline Bytes encode_jpeg(std::uint32_t width, std::uint32_t height, int components, const Bytes& samples,
                         int quality = 95) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr jerr{};
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;  // NOLINT: the library's type
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = components;
  cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  const std::size_t stride = std::size_t{width} * static_cast<std::size_t>(components);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(samples.data() + cinfo.next_scanline * stride);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  Bytes out(buffer, buffer + size);
  jpeg_destroy_compress(&cinfo);
  std::free(buffer);
  return out;
}

// An RGB JPEG of one colour.
inline Bytes solid_rgb_jpeg(std::uint32_t width, std::uint32_t height, std::uint8_t r, std::uint8_t g,
                            std::uint8_t b) {
  Bytes samples;
  samples.reserve(std::size_t{width} * height * 3);
  for (std::size_t i = 0; i < std::size_t{width} * height; ++i) samples.insert(samples.end(), {r, g, b});
  return encode_jpeg(width, height, 3, samples);
}

// `jpeg` with the size of its baseline frame header replaced, its scans left as they were.
inline Bytes with_jpeg_size(Bytes jpeg, std::uint16_t width, std::uint16_t height) {
  for (std::size_t i = 2; i + 8 < jpeg.size(); ++i) {
    if (jpeg[i] != 0xFF || jpeg[i + 1] != 0xC0) continue;
    jpeg[i + 5] = static_cast<std::uint8_t>(height >> 8);
    jpeg[i + 6] = static_cast<std::uint8_t>(height & 0xFF);
    jpeg[i + 7] = static_cast<std::uint8_t>(width >> 8);
    jpeg[i + 8] = static_cast<std::uint8_t>(width & 0xFF);
    return jpeg;
  }
  throw std::runtime_error("the JPEG has no baseline frame header");
}

// The leading bytes of a GIF file: enough for format detection, not a picture.
inline Bytes gif_header() { return Bytes{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0}; }

}  // namespace kelvra_image::encode_helpers
