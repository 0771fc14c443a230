#pragma once

// Reading GPU light blocks back in tests: the default records' bytes and words of a byte copy.

#include "kelvra_pbr/render/light/gpu_lights.hpp"

#include <platform/gpu/handles.hpp>
#include <platform/gpu/null.hpp>
#include <platform/testing/gpu.hpp>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kelvra_pbr::render::light::light_block_support {

// The 400 bytes of a default directional record: four identity cascade matrices, zeros elsewhere.
inline std::vector<std::uint8_t> default_directional_bytes() {
  std::vector<std::uint8_t> bytes(400, 0);
  for (std::size_t cascade = 0; cascade < MAX_CASCADES_PER_LIGHT; ++cascade) {
    for (std::size_t column = 0; column < 4; ++column) {
      const float one = 1.0F;
      std::memcpy(bytes.data() + cascade * 80 + column * 16 + column * 4, &one, 4);
    }
  }
  return bytes;
}

// The 4064 bytes of a default block.
inline std::vector<std::uint8_t> default_block_bytes() {
  std::vector<std::uint8_t> bytes;
  for (std::size_t slot = 0; slot < MAX_DIRECTIONAL_LIGHTS; ++slot) {
    const auto record = default_directional_bytes();
    bytes.insert(bytes.end(), record.begin(), record.end());
  }
  bytes.resize(4064, 0);
  return bytes;
}

inline std::uint32_t word_at(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  std::uint32_t out = 0;
  if (offset + 4 > bytes.size()) {
    ADD_FAILURE() << "no word at " << offset;
    return out;
  }
  std::memcpy(&out, bytes.data() + offset, 4);
  return out;
}

template <class T>
std::uint32_t bits(T value) {
  static_assert(sizeof(T) == 4);
  std::uint32_t out = 0;
  std::memcpy(&out, &value, 4);
  return out;
}

inline std::vector<std::uint8_t> slice(const std::vector<std::uint8_t>& bytes, std::size_t from, std::size_t count) {
  if (from + count > bytes.size()) {
    ADD_FAILURE() << "the buffer ends before " << from + count;
    return {};
  }
  return {bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.begin() + static_cast<std::ptrdiff_t>(from + count)};
}

// The bytes of a buffer that allows copying from, read back.
using platform::testing::read_buffer;

}  // namespace kelvra_pbr::render::light::light_block_support
