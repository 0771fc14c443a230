// Decoding a 2048 × 2048 RGBA picture: `Image::from_buffer` against the picture decoder alone on
// the same bytes; and `from_buffer` of the picture as RGB and as gray PNGs. The difference is what the image record adds on top of decoding: the expansion
// to RGBA (for JPEG) or the copy of the decoded bytes into the image.

#include "kelvra_image/image.hpp"
#include "kelvra_image/image_format.hpp"

#include "encode_helpers.hpp"

#include <platform/image/decode.hpp>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace kelvra_image::image::image_bench {

constexpr std::uint32_t SIDE = 2048;

// A gradient with some noise, so that neither encoder gets an unusually easy picture.
std::vector<std::uint16_t> picture_samples(int channels) {
  std::vector<std::uint16_t> samples;
  samples.reserve(std::size_t{SIDE} * SIDE * static_cast<std::size_t>(channels));
  std::uint32_t noise = 12345;
  for (std::uint32_t y = 0; y < SIDE; ++y) {
    for (std::uint32_t x = 0; x < SIDE; ++x) {
      noise = noise * 1103515245U + 12345U;
      const auto n = static_cast<std::uint16_t>((noise >> 16) & 15U);
      samples.push_back(static_cast<std::uint16_t>((x * 255 / SIDE + n) & 0xFF));
      samples.push_back(static_cast<std::uint16_t>((y * 255 / SIDE + n) & 0xFF));
      samples.push_back(static_cast<std::uint16_t>(((x + y) * 127 / SIDE) & 0xFF));
      if (channels == 4) samples.push_back(255);
    }
  }
  return samples;
}

const encode_helpers::Bytes& png_bytes() {
  static const encode_helpers::Bytes bytes =
      encode_helpers::encode_png(SIDE, SIDE, PNG_COLOR_TYPE_RGB_ALPHA, 8, picture_samples(4));
  return bytes;
}

// The same picture without its alpha, and as gray: the layouts the image must expand to RGBA.
const encode_helpers::Bytes& rgb_png_bytes() {
  static const encode_helpers::Bytes bytes =
      encode_helpers::encode_png(SIDE, SIDE, PNG_COLOR_TYPE_RGB, 8, picture_samples(3));
  return bytes;
}
const encode_helpers::Bytes& gray_png_bytes() {
  static const encode_helpers::Bytes bytes = [] {
    const std::vector<std::uint16_t> rgb = picture_samples(3);
    std::vector<std::uint16_t> gray(rgb.size() / 3);
    for (std::size_t i = 0; i < gray.size(); ++i) gray[i] = rgb[3 * i];
    return encode_helpers::encode_png(SIDE, SIDE, PNG_COLOR_TYPE_GRAY, 8, gray);
  }();
  return bytes;
}

const encode_helpers::Bytes& jpeg_bytes() {
  static const encode_helpers::Bytes bytes = [] {
    const std::vector<std::uint16_t> wide = picture_samples(3);
    return encode_helpers::encode_jpeg(SIDE, SIDE, 3, encode_helpers::Bytes(wide.begin(), wide.end()), 90);
  }();
  return bytes;
}

void from_buffer(benchmark::State& state, const encode_helpers::Bytes& bytes, ImageFormat format) {
  for (auto _ : state) {
    auto image = Image::from_buffer(bytes, ImageType::format(format), CompressedFormatSupport(), true,
                                    ImageSampler{}, kelvra_asset::RenderAssetUsages());
    if (!image) state.SkipWithError(image.error().to_string().c_str());
    benchmark::DoNotOptimize(image);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * SIDE * SIDE * 4);
}

void decode_only(benchmark::State& state, const encode_helpers::Bytes& bytes,
                 platform::image::DecoderFormat format) {
  for (auto _ : state) {
    auto picture = platform::image::decode(bytes, format);
    if (!picture) state.SkipWithError(picture.error().message.c_str());
    benchmark::DoNotOptimize(picture);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * SIDE * SIDE * 4);
}

void BM_FromBufferPng(benchmark::State& state) { from_buffer(state, png_bytes(), ImageFormat::Png); }
void BM_DecodePng(benchmark::State& state) {
  decode_only(state, png_bytes(), platform::image::DecoderFormat::Png);
}
void BM_FromBufferRgbPng(benchmark::State& state) { from_buffer(state, rgb_png_bytes(), ImageFormat::Png); }
void BM_FromBufferGrayPng(benchmark::State& state) { from_buffer(state, gray_png_bytes(), ImageFormat::Png); }
void BM_FromBufferJpeg(benchmark::State& state) { from_buffer(state, jpeg_bytes(), ImageFormat::Jpeg); }
void BM_DecodeJpeg(benchmark::State& state) {
  decode_only(state, jpeg_bytes(), platform::image::DecoderFormat::Jpeg);
}

BENCHMARK(BM_FromBufferPng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodePng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FromBufferRgbPng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FromBufferGrayPng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FromBufferJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeJpeg)->Unit(benchmark::kMillisecond);

}  // namespace kelvra_image::image::image_bench
