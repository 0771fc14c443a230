#pragma once

// Writes a cube of texels as a KTX 2.0 file: one level, no array layers, one face, no key/value data,
// a minimal data-format descriptor and the level as one Zstandard frame.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace lut_gen {

// Where the parts of a written file lie.
inline constexpr std::size_t KTX2_HEADER_BYTES = 80;
inline constexpr std::size_t KTX2_LEVEL_INDEX_BYTES = 24;
inline constexpr std::size_t KTX2_DESCRIPTOR_OFFSET = KTX2_HEADER_BYTES + KTX2_LEVEL_INDEX_BYTES;  // 104
inline constexpr std::size_t KTX2_DESCRIPTOR_BYTES = 12;
inline constexpr std::size_t KTX2_LEVEL_OFFSET = KTX2_DESCRIPTOR_OFFSET + KTX2_DESCRIPTOR_BYTES;  // 116

// The Zstandard level the tables are compressed at (single-threaded, so the output is the same on
// every machine with the same library).
inline constexpr int KTX2_ZSTD_LEVEL = 19;

// The whole file for an `edge` x `edge` x `edge` texture of Vulkan format `vk_format` whose level 0
// is `level` (x fastest, then y, then z). Throws std::runtime_error when compression fails.
[[nodiscard]] std::vector<std::uint8_t> write_ktx2(std::uint32_t vk_format, std::uint32_t edge,
                                                   std::span<const std::uint8_t> level);

}  // namespace lut_gen
