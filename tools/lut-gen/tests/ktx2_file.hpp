#pragma once

// A small reader of the files the generator writes, for the tests: the header's little-endian
// fields and level 0 decompressed with Zstandard.

#include <zstd.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace lut_gen::ktx2_file {

inline std::uint64_t field(std::span<const std::uint8_t> file, std::size_t offset, std::size_t bytes) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < bytes && offset + i < file.size(); ++i) {
    value |= static_cast<std::uint64_t>(file[offset + i]) << (8 * i);
  }
  return value;
}
inline std::uint32_t u32(std::span<const std::uint8_t> file, std::size_t offset) {
  return static_cast<std::uint32_t>(field(file, offset, 4));
}
inline std::uint64_t u64(std::span<const std::uint8_t> file, std::size_t offset) { return field(file, offset, 8); }

// Level 0 as the level index places it, decompressed; nothing when the index points outside the
// file, the frame does not declare its content size or does not decompress to exactly it.
inline std::optional<std::vector<std::uint8_t>> level0(std::span<const std::uint8_t> file) {
  const std::uint64_t offset = u64(file, 80);
  const std::uint64_t length = u64(file, 88);
  if (file.size() < 104 || offset > file.size() || length > file.size() - offset) return std::nullopt;
  const std::span<const std::uint8_t> frame = file.subspan(offset, length);
  const unsigned long long content = ZSTD_getFrameContentSize(frame.data(), frame.size());
  if (content == ZSTD_CONTENTSIZE_UNKNOWN || content == ZSTD_CONTENTSIZE_ERROR || content > (1u << 26)) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> level(content);
  const std::size_t got = ZSTD_decompress(level.data(), level.size(), frame.data(), frame.size());
  if (ZSTD_isError(got) != 0 || got != content) return std::nullopt;
  return level;
}

}  // namespace lut_gen::ktx2_file
