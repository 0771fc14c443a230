// The KTX2 reader against what it cannot avoid doing: a Zstandard volume through the whole reader
// against decoding its level alone, and the sRGB-to-linear and RGB-to-RGBA conversions against
// reading the same number of bytes that need none.
#include <kelvra_image/ktx2.hpp>
#include <platform/ktx2/testing/writer.hpp>

#include <benchmark/benchmark.h>
#include <zstd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

namespace w = platform::ktx2::testing;
using kelvra_image::image::CompressedFormatSupport;

// Fills the buffer from a fixed seed, so calls with one size give identical bytes. Benchmarks that
// build the same file therefore read the same input and their rows can be compared.
std::vector<std::uint8_t> ktx2_bench_pixels(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  std::uint32_t state = 99;
  for (std::size_t i = 0; i < size; ++i) {
    // Unsigned arithmetic wraps by definition, which the generator relies on. The top three bits
    // add 0 to 7 to a ramp that rises by one every 64 bytes; the cast wraps the sum at 256, so the
    // ramp restarts every 16384 bytes. Byte 0 has state 1178692198, whose top bits give 2.
    state = state * 1664525U + 1013904223U;
    // Smooth ramps with some noise, as in real colour data.
    bytes[i] = static_cast<std::uint8_t>((i / 64) + (state >> 29U));
  }
  return bytes;
}

w::File ktx2_bench_volume() {
  w::File file;
  file.vk_format = 97;  // R16G16B16A16_SFLOAT
  file.pixel_width = 64;
  file.pixel_height = 64;
  file.pixel_depth = 64;
  file.zstd = true;
  // One level of 64 x 64 x 64 texels at 8 bytes each, four 16-bit channels: 2097152 bytes before
  // compression.
  file.levels = {ktx2_bench_pixels(std::size_t{64} * 64 * 64 * 8)};
  return file;
}

// Times whole reads of a finished file. The image lives inside the loop body, so freeing it is
// timed too. `level_bytes` only sets the reported throughput and must be the uncompressed level
// size for rows to compare.
void ktx2_bench_read(benchmark::State& state, const std::vector<std::uint8_t>& bytes, bool is_srgb,
                     std::size_t level_bytes) {
  for (auto _ : state) {
    auto image = kelvra_image::ktx2::ktx2_buffer_to_image(bytes, CompressedFormatSupport{}, is_srgb);
    if (!image) std::abort();
    benchmark::DoNotOptimize(image->data->data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * level_bytes));
}

void BM_Ktx2ZstdVolumeImage(benchmark::State& state) {
  // The library may call this function several times while it settles the iteration count; the
  // statics are built once, ahead of the timed loop.
  static const w::File file = ktx2_bench_volume();
  static const std::vector<std::uint8_t> bytes = w::write(file);
  ktx2_bench_read(state, bytes, false, file.levels[0].size());
}
BENCHMARK(BM_Ktx2ZstdVolumeImage)->Unit(benchmark::kMicrosecond);

void BM_Ktx2ZstdVolumeLevelOnly(benchmark::State& state) {
  static const w::File file = ktx2_bench_volume();
  static const std::vector<std::uint8_t> frame = w::zstd_compress(file.levels[0]);
  // Allocated once outside the loop, so this row times decompression into a reused buffer.
  std::vector<std::uint8_t> out(file.levels[0].size());
  for (auto _ : state) {
    const std::size_t written = ZSTD_decompress(out.data(), out.size(), frame.data(), frame.size());
    if (ZSTD_isError(written) != 0U) std::abort();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
}
BENCHMARK(BM_Ktx2ZstdVolumeLevelOnly)->Unit(benchmark::kMicrosecond);

// A 1024 x 1024 file of one format whose level is `bytes_per_pixel` bytes a pixel.
std::vector<std::uint8_t> ktx2_bench_flat(std::uint32_t vk_format, std::size_t bytes_per_pixel) {
  w::File file;
  file.vk_format = vk_format;
  file.pixel_width = 1024;
  file.pixel_height = 1024;
  // `bytes_per_pixel` must match `vk_format`, as nothing here derives one from the other.
  file.levels = {ktx2_bench_pixels(std::size_t{1024} * 1024 * bytes_per_pixel)};
  return w::write(file);
}

void BM_Ktx2SrgbToLinear(benchmark::State& state) {
  static const std::vector<std::uint8_t> bytes = ktx2_bench_flat(15, 1);  // R8_SRGB
  ktx2_bench_read(state, bytes, true, std::size_t{1024} * 1024);
}
BENCHMARK(BM_Ktx2SrgbToLinear)->Unit(benchmark::kMicrosecond);

void BM_Ktx2R8Copy(benchmark::State& state) {
  static const std::vector<std::uint8_t> bytes = ktx2_bench_flat(15, 1);  // R8_SRGB read as linear
  ktx2_bench_read(state, bytes, false, std::size_t{1024} * 1024);
}
BENCHMARK(BM_Ktx2R8Copy)->Unit(benchmark::kMicrosecond);

void BM_Ktx2RgbExpansion(benchmark::State& state) {
  static const std::vector<std::uint8_t> bytes = ktx2_bench_flat(23, 3);  // R8G8B8_UNORM
  // Counts the 3 bytes a pixel stored in the file, not the 4 of the expanded image.
  ktx2_bench_read(state, bytes, false, std::size_t{1024} * 1024 * 3);
}
BENCHMARK(BM_Ktx2RgbExpansion)->Unit(benchmark::kMicrosecond);

void BM_Ktx2RgbaCopy(benchmark::State& state) {
  static const std::vector<std::uint8_t> bytes = ktx2_bench_flat(37, 4);  // R8G8B8A8_UNORM
  ktx2_bench_read(state, bytes, false, std::size_t{1024} * 1024 * 4);
}
BENCHMARK(BM_Ktx2RgbaCopy)->Unit(benchmark::kMicrosecond);

}  // namespace
