#pragma once

// Pictures for the glTF benchmarks: PNGs with some structure, so the decoder has real work (filters,
// deflate) to do.

#include "../../image/tests/encode_helpers.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelvra_gltf::bench_pictures {

// A `size` x `size` RGBA picture whose pattern `seed` shifts.
inline std::vector<std::uint8_t> picture(std::uint32_t size, std::uint32_t seed) {
  std::vector<std::uint16_t> samples(std::size_t{size} * size * 4);
  for (std::uint32_t y = 0; y < size; ++y) {
    for (std::uint32_t x = 0; x < size; ++x) {
      const std::size_t at = (std::size_t{y} * size + x) * 4;
      samples[at] = static_cast<std::uint16_t>((x * 7 + seed) & 0xFF);
      samples[at + 1] = static_cast<std::uint16_t>((y * 3 + x * y / 64) & 0xFF);
      samples[at + 2] = static_cast<std::uint16_t>(((x ^ y) + seed * 13) & 0xFF);
      samples[at + 3] = 255;
    }
  }
  return kelvra_image::encode_helpers::encode_png(size, size, PNG_COLOR_TYPE_RGB_ALPHA, 8, samples);
}

}  // namespace kelvra_gltf::bench_pictures
