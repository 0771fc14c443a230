#pragma once

// Builds KTX2 containers in memory for tests: header fields, a data-format descriptor made of a
// basic block (from a small description) or of raw blocks, optional key/value and global data, and
// levels stored as given or each compressed into one Zstandard frame. Nothing is checked: tests
// write hostile files with it, and patch fields afterwards with `put_u32` / `put_u64`.
//
// Header-only, for test programs; it needs libzstd at link time.

#include <zstd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

namespace platform::ktx2::testing {

// Byte offsets of header fields, for patching.
inline constexpr std::size_t VK_FORMAT_AT = 12;
inline constexpr std::size_t PIXEL_WIDTH_AT = 20;
inline constexpr std::size_t PIXEL_HEIGHT_AT = 24;
inline constexpr std::size_t PIXEL_DEPTH_AT = 28;
inline constexpr std::size_t LAYER_COUNT_AT = 32;
inline constexpr std::size_t FACE_COUNT_AT = 36;
inline constexpr std::size_t LEVEL_COUNT_AT = 40;
inline constexpr std::size_t SCHEME_AT = 44;
inline constexpr std::size_t DFD_OFFSET_AT = 48;
inline constexpr std::size_t DFD_LENGTH_AT = 52;
inline constexpr std::size_t KVD_OFFSET_AT = 56;
inline constexpr std::size_t KVD_LENGTH_AT = 60;
inline constexpr std::size_t SGD_OFFSET_AT = 64;
inline constexpr std::size_t SGD_LENGTH_AT = 72;
// Level `i`'s byte offset, byte length and uncompressed byte length follow each other from here.
[[nodiscard]] inline constexpr std::size_t level_entry_at(std::size_t level) { return 80 + 24 * level; }

inline void put_u32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
}
inline void put_u64(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint64_t value) {
  for (std::size_t i = 0; i < 8; ++i) bytes.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
}
inline void append_u32(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Colour models and channel qualifiers of the basic block.
inline constexpr std::uint8_t MODEL_RGBSDA = 1;
inline constexpr std::uint8_t MODEL_XYZW = 6;
inline constexpr std::uint8_t MODEL_BC1A = 128;
inline constexpr std::uint8_t MODEL_BC7 = 134;
inline constexpr std::uint8_t MODEL_ETC2 = 161;
inline constexpr std::uint8_t MODEL_ASTC = 162;
inline constexpr std::uint8_t MODEL_ETC1S = 163;
inline constexpr std::uint8_t MODEL_UASTC = 166;
inline constexpr std::uint8_t QUALIFIER_LINEAR = 1;
inline constexpr std::uint8_t QUALIFIER_EXPONENT = 2;
inline constexpr std::uint8_t QUALIFIER_SIGNED = 4;
inline constexpr std::uint8_t QUALIFIER_FLOAT = 8;

struct Sample {
  std::uint16_t bit_offset = 0;
  std::uint16_t bit_length = 8;  // in bits, 1 to 256; stored less one
  std::uint8_t channel_type = 0;
  std::uint8_t qualifiers = 0;
  std::uint32_t lower = 0;
  std::uint32_t upper = 255;
};

struct BasicBlock {
  std::uint8_t color_model = MODEL_RGBSDA;
  std::uint8_t color_primaries = 1;
  std::uint8_t transfer_function = 1;
  std::uint8_t flags = 0;
  std::array<std::uint16_t, 4> block_dimensions{1, 1, 1, 1};  // in texels; stored less one
  std::array<std::uint8_t, 8> bytes_planes{};
  std::vector<Sample> samples;
};

// A descriptor block with the given header and body; `size` overrides the block size field.
[[nodiscard]] inline std::vector<std::uint8_t> descriptor_block(
    std::uint32_t vendor_id, std::uint32_t type, std::uint16_t version, const std::vector<std::uint8_t>& body,
    std::optional<std::uint16_t> size = std::nullopt) {
  std::vector<std::uint8_t> block;
  append_u32(block, (vendor_id & 0x1FFFFU) | (type << 17U));
  append_u32(block,
             version | (static_cast<std::uint32_t>(size.value_or(static_cast<std::uint16_t>(8 + body.size())))
                        << 16U));
  block.insert(block.end(), body.begin(), body.end());
  return block;
}

// The basic block (vendor 0, type 0, version 2) of `basic`, its header included.
[[nodiscard]] inline std::vector<std::uint8_t> basic_block(const BasicBlock& basic) {
  std::vector<std::uint8_t> body{basic.color_model, basic.color_primaries, basic.transfer_function,
                                 basic.flags};
  for (const std::uint16_t dimension : basic.block_dimensions)
    body.push_back(static_cast<std::uint8_t>(dimension - 1));
  body.insert(body.end(), basic.bytes_planes.begin(), basic.bytes_planes.end());
  for (const Sample& sample : basic.samples) {
    body.push_back(static_cast<std::uint8_t>(sample.bit_offset));
    body.push_back(static_cast<std::uint8_t>(sample.bit_offset >> 8U));
    body.push_back(static_cast<std::uint8_t>(sample.bit_length - 1));
    body.push_back(static_cast<std::uint8_t>((sample.channel_type & 0x0FU) | (sample.qualifiers << 4U)));
    body.insert(body.end(), {0, 0, 0, 0});
    append_u32(body, sample.lower);
    append_u32(body, sample.upper);
  }
  return descriptor_block(0, 0, 2, body);
}

// One Zstandard frame of `bytes`, its content size recorded.
[[nodiscard]] inline std::vector<std::uint8_t> zstd_compress(const std::vector<std::uint8_t>& bytes,
                                                             int level = 3) {
  std::vector<std::uint8_t> frame(ZSTD_compressBound(bytes.size()));
  const std::size_t written = ZSTD_compress(frame.data(), frame.size(), bytes.data(), bytes.size(), level);
  if (ZSTD_isError(written) != 0U) throw std::runtime_error(ZSTD_getErrorName(written));
  frame.resize(written);
  return frame;
}

struct File {
  std::uint32_t vk_format = 37;  // R8G8B8A8_UNORM
  std::uint32_t type_size = 1;
  std::uint32_t pixel_width = 1;
  std::uint32_t pixel_height = 1;
  std::uint32_t pixel_depth = 0;
  std::uint32_t layer_count = 0;
  std::uint32_t face_count = 1;
  // The stored level count; none: the number of `levels`. The index always has one entry per level.
  std::optional<std::uint32_t> level_count;
  // None: 2 when `zstd`, else 0.
  std::optional<std::uint32_t> supercompression_scheme;
  // Each level compressed into one Zstandard frame (its uncompressed length kept in the index).
  bool zstd = false;
  // The descriptor: `basic` as the first block, then `extra_blocks` as they are.
  std::optional<BasicBlock> basic;
  std::vector<std::vector<std::uint8_t>> extra_blocks;
  std::vector<std::uint8_t> key_values;
  std::vector<std::uint8_t> global_data;
  // Level 0 (the largest) first, uncompressed.
  std::vector<std::vector<std::uint8_t>> levels;
};

[[nodiscard]] inline std::vector<std::uint8_t> write(const File& file) {
  std::vector<std::vector<std::uint8_t>> stored;
  for (const auto& level : file.levels) stored.push_back(file.zstd ? zstd_compress(level) : level);

  std::vector<std::uint8_t> descriptor;
  if (file.basic) descriptor = basic_block(*file.basic);
  for (const auto& block : file.extra_blocks) descriptor.insert(descriptor.end(), block.begin(), block.end());

  std::vector<std::uint8_t> out{0xAB, 'K', 'T', 'X', ' ', '2', '0', 0xBB, '\r', '\n', 0x1A, '\n'};
  out.resize(80 + 24 * stored.size());
  const auto align = [&out](std::size_t to) {
    while (out.size() % to != 0) out.push_back(0);
  };
  const std::size_t dfd_at = out.size();
  append_u32(out, static_cast<std::uint32_t>(4 + descriptor.size()));
  out.insert(out.end(), descriptor.begin(), descriptor.end());
  const std::size_t kvd_at = out.size();
  out.insert(out.end(), file.key_values.begin(), file.key_values.end());
  align(8);
  const std::size_t sgd_at = out.size();
  out.insert(out.end(), file.global_data.begin(), file.global_data.end());
  std::vector<std::size_t> level_at;
  for (const auto& level : stored) {
    align(8);
    level_at.push_back(out.size());
    out.insert(out.end(), level.begin(), level.end());
  }

  put_u32(out, VK_FORMAT_AT, file.vk_format);
  put_u32(out, 16, file.type_size);
  put_u32(out, PIXEL_WIDTH_AT, file.pixel_width);
  put_u32(out, PIXEL_HEIGHT_AT, file.pixel_height);
  put_u32(out, PIXEL_DEPTH_AT, file.pixel_depth);
  put_u32(out, LAYER_COUNT_AT, file.layer_count);
  put_u32(out, FACE_COUNT_AT, file.face_count);
  put_u32(out, LEVEL_COUNT_AT, file.level_count.value_or(static_cast<std::uint32_t>(file.levels.size())));
  put_u32(out, SCHEME_AT, file.supercompression_scheme.value_or(file.zstd ? 2U : 0U));
  put_u32(out, DFD_OFFSET_AT, static_cast<std::uint32_t>(dfd_at));
  put_u32(out, DFD_LENGTH_AT, static_cast<std::uint32_t>(4 + descriptor.size()));
  put_u32(out, KVD_OFFSET_AT, file.key_values.empty() ? 0U : static_cast<std::uint32_t>(kvd_at));
  put_u32(out, KVD_LENGTH_AT, static_cast<std::uint32_t>(file.key_values.size()));
  put_u64(out, SGD_OFFSET_AT, file.global_data.empty() ? 0U : sgd_at);
  put_u64(out, SGD_LENGTH_AT, file.global_data.size());
  for (std::size_t i = 0; i < stored.size(); ++i) {
    put_u64(out, level_entry_at(i), level_at[i]);
    put_u64(out, level_entry_at(i) + 8, stored[i].size());
    put_u64(out, level_entry_at(i) + 16, file.levels[i].size());
  }
  return out;
}

}  // namespace platform::ktx2::testing
