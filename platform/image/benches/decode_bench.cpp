// Decoding a 2048 x 2048 picture through `decode`, beside the bare library read loops on the same
// bytes, to show what the checks, the expansions and the error handling cost; and interlaced
// 2048 x 2048 RGB pictures, a flat normal map and one of a single colour, whose streams name the
// largest window and a 1 KiB one.
#include "../tests/image_encoders.hpp"
#include "platform/image/decode.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace {

using namespace platform::image;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t SIDE = 2048;

// Smooth gradients with a little deterministic noise: compresses like a texture, not like a
// flat fill.
std::uint8_t sample(std::uint32_t x, std::uint32_t y, std::uint32_t c) {
  const std::uint32_t noise = (x * 2654435761U ^ y * 40503U ^ c * 97U) >> 29;
  return static_cast<std::uint8_t>((x / 8 + y / 16 + c * 64 + noise) & 0xff);
}

// A SIDE x SIDE picture whose pixels `pixel(x, y, samples)` appends, row after row.
template <class Pixel>
image_encoders::PngPicture square_picture(int color_type, std::size_t channels, Pixel pixel) {
  image_encoders::PngPicture picture;
  picture.width = SIDE;
  picture.height = SIDE;
  picture.color_type = color_type;
  picture.samples.reserve(std::size_t{SIDE} * SIDE * channels);
  for (std::uint32_t y = 0; y < SIDE; ++y) {
    for (std::uint32_t x = 0; x < SIDE; ++x) pixel(x, y, picture.samples);
  }
  return picture;
}

const Bytes& png_bytes() {
  static const Bytes png = image_encoders::encode_png(
      square_picture(PNG_COLOR_TYPE_RGB_ALPHA, 4, [](std::uint32_t x, std::uint32_t y, auto& samples) {
        for (std::uint32_t c = 0; c < 4; ++c) samples.push_back(c == 3 ? 255 : sample(x, y, c));
      }));
  return png;
}

const Bytes& jpeg_bytes() {
  static const Bytes jpeg = [] {
    image_encoders::JpegPicture picture;
    picture.width = SIDE;
    picture.height = SIDE;
    picture.components = 3;
    picture.input_space = JCS_RGB;
    picture.quality = 90;
    picture.pixels.reserve(std::size_t{SIDE} * SIDE * 3);
    for (std::uint32_t y = 0; y < SIDE; ++y) {
      for (std::uint32_t x = 0; x < SIDE; ++x) {
        for (std::uint32_t c = 0; c < 3; ++c) picture.pixels.push_back(sample(x, y, c));
      }
    }
    return image_encoders::encode_jpeg(picture);
  }();
  return jpeg;
}

void BM_DecodePng(benchmark::State& state) {
  const Bytes& png = png_bytes();
  for (auto _ : state) {
    auto image = decode(png, DecoderFormat::Png);
    if (!image) std::abort();
    benchmark::DoNotOptimize(image->bytes.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * SIDE * SIDE * 4);
}
BENCHMARK(BM_DecodePng)->Unit(benchmark::kMillisecond);

// The interlaced pictures: `state.range(0)` 0 a flat normal map (a gentle bump), 1 a single
// colour; `state.range(1)` the window's bits (15, the largest, or 10).
const Bytes& interlaced_png(int kind, int window_bits) {
  static std::vector<std::pair<std::pair<int, int>, Bytes>> made;
  for (const auto& [key, png] : made) {
    if (key == std::pair{kind, window_bits}) return png;
  }
  image_encoders::PngPicture picture =
      square_picture(PNG_COLOR_TYPE_RGB, 3, [&](std::uint32_t x, std::uint32_t y, auto& samples) {
        const float bump = std::sin(static_cast<float>(x) * 0.01f) * std::sin(static_cast<float>(y) * 0.013f);
        const int d = kind == 0 ? static_cast<int>(bump * bump * bump * bump * 20.0f) : 0;
        samples.insert(samples.end(),
                       {static_cast<std::uint16_t>(128 + d), static_cast<std::uint16_t>(128 - d / 2), 250});
      });
  picture.interlaced = true;
  picture.window_bits = window_bits;
  made.push_back({{kind, window_bits}, image_encoders::encode_png(picture)});
  return made.back().second;
}

void BM_DecodeInterlacedPng(benchmark::State& state) {
  const Bytes& png = interlaced_png(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) {
    auto image = decode(png, DecoderFormat::Png);
    if (!image) std::abort();
    benchmark::DoNotOptimize(image->bytes.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * SIDE * SIDE * 3);
}
BENCHMARK(BM_DecodeInterlacedPng)
    ->ArgNames({"one_colour", "window_bits"})
    ->Args({0, 15})
    ->Args({0, 10})
    ->Args({1, 15})
    ->Args({1, 10})
    ->Unit(benchmark::kMillisecond);

struct RawPngInput {
  const Bytes* bytes;
  std::size_t offset;
};

void raw_png_read(png_structp png, png_bytep out, png_size_t length) {
  auto* input = static_cast<RawPngInput*>(png_get_io_ptr(png));
  if (length > input->bytes->size() - input->offset) png_error(png, "end of data");
  std::memcpy(out, input->bytes->data() + input->offset, length);
  input->offset += length;
}

bool raw_png_decode(png_structp png, png_infop info, Bytes& pixels, std::vector<png_bytep>& rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  const std::size_t stride = png_get_rowbytes(png, info);
  const std::uint32_t height = png_get_image_height(png, info);
  pixels.resize(stride * height);
  rows.resize(height);
  for (std::uint32_t y = 0; y < height; ++y) rows[y] = pixels.data() + y * stride;
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  return true;
}

// The bare loops hand out a fresh picture buffer each time, as a decode that returns the picture
// must. With `state.range(0)` 1 the chunk CRCs and the zlib Adler-32 go unchecked: what the checks
// cost, which the decoder keeps paying, since without them corrupted data decodes without a word.
void BM_RawLibpngPng(benchmark::State& state) {
  const Bytes& png_data = png_bytes();
  const bool unchecked = state.range(0) == 1;
  std::vector<png_bytep> rows;
  for (auto _ : state) {
    Bytes pixels;
    RawPngInput input{&png_data, 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (unchecked) {
      png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
      png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
    }
    png_set_read_fn(png, &input, raw_png_read);
    const bool ok = raw_png_decode(png, info, pixels, rows);
    png_destroy_read_struct(&png, &info, nullptr);
    if (!ok) std::abort();
    benchmark::DoNotOptimize(pixels.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * SIDE * SIDE * 4);
}
BENCHMARK(BM_RawLibpngPng)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_DecodeJpeg(benchmark::State& state) {
  const Bytes& jpeg = jpeg_bytes();
  for (auto _ : state) {
    auto image = decode(jpeg, DecoderFormat::Jpeg);
    if (!image) std::abort();
    benchmark::DoNotOptimize(image->bytes.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * SIDE * SIDE * 3);
}
BENCHMARK(BM_DecodeJpeg)->Unit(benchmark::kMillisecond);

void BM_RawLibjpegJpeg(benchmark::State& state) {
  const Bytes& jpeg = jpeg_bytes();
  for (auto _ : state) {
    Bytes pixels;
    jpeg_decompress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    error.error_exit = image_encoders::jpeg_abort_writer;
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    const std::size_t stride = std::size_t{info.output_width} * 3;
    pixels.resize(stride * info.output_height);
    while (info.output_scanline < info.output_height) {
      JSAMPROW row = pixels.data() + info.output_scanline * stride;
      jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    benchmark::DoNotOptimize(pixels.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * SIDE * SIDE * 3);
}
BENCHMARK(BM_RawLibjpegJpeg)->Unit(benchmark::kMillisecond);

}  // namespace
