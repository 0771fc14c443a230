#pragma once

// The KTX2 texture container: its header, level index and data-format descriptor, read from a
// buffer in memory, and the Zstandard decoding of supercompressed levels.
//
// - `Reader::parse` checks the identifier, the header and that every range the index names (the
//   data-format descriptor, key/value data, supercompression global data and every level) lies
//   inside the buffer, with 64-bit arithmetic that cannot wrap. It copies nothing: the reader's views
//   point into the caller's buffer, which must outlive it.
// - `DfdBlocks` walks the descriptor blocks of a data-format descriptor; `parse_basic` reads the
//   basic block and its sample records.
// - `zstd_decompress` decodes one Zstandard frame into at most `max_output` bytes.

#include "platform/base/expected.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::ktx2 {

enum class ParseError : std::uint8_t {
  BadMagic,                    // the first twelve bytes are not the KTX2 identifier
  ZeroWidth,                   // pixelWidth is 0
  ZeroFaceCount,               // faceCount is 0
  UnexpectedEnd,               // the buffer ends before a structure or range it must hold
  InvalidSampleBitLength,      // a sample record of a descriptor block has an impossible bit length
  InvalidTexelBlockDimension,  // a basic block names a texel block 256 texels wide, high or deep
};

// "BadMagic", "ZeroWidth", "ZeroFaceCount", "UnexpectedEnd", "InvalidSampleBitLength",
// "InvalidTexelBlockDimension".
[[nodiscard]] std::string_view parse_error_name(ParseError error) noexcept;

struct Header {
  std::uint32_t vk_format = 0;
  std::uint32_t type_size = 0;
  std::uint32_t pixel_width = 0;
  std::uint32_t pixel_height = 0;
  std::uint32_t pixel_depth = 0;
  std::uint32_t layer_count = 0;
  std::uint32_t face_count = 0;
  std::uint32_t level_count = 0;
  std::uint32_t supercompression_scheme = 0;
  std::uint32_t dfd_byte_offset = 0;
  std::uint32_t dfd_byte_length = 0;
  std::uint32_t kvd_byte_offset = 0;
  std::uint32_t kvd_byte_length = 0;
  std::uint64_t sgd_byte_offset = 0;
  std::uint64_t sgd_byte_length = 0;
};

struct LevelIndex {
  std::uint64_t byte_offset = 0;
  std::uint64_t byte_length = 0;
  std::uint64_t uncompressed_byte_length = 0;
};

class Reader {
 public:
  [[nodiscard]] static platform::base::Expected<Reader, ParseError> parse(
      std::span<const std::uint8_t> bytes);

  [[nodiscard]] const Header& header() const noexcept { return header_; }
  // max(1, levelCount) entries, level 0 (the largest) first.
  [[nodiscard]] std::span<const LevelIndex> level_index() const noexcept { return levels_; }
  // The bytes of level `level` as stored (still supercompressed when the file is).
  [[nodiscard]] std::span<const std::uint8_t> level_data(std::size_t level) const noexcept;
  // The data-format descriptor without its leading total-size word.
  [[nodiscard]] std::span<const std::uint8_t> data_format_descriptor() const noexcept;

 private:
  std::span<const std::uint8_t> bytes_;
  Header header_;
  std::vector<LevelIndex> levels_;
};

struct DfdBlockHeader {
  std::uint32_t vendor_id = 0;        // 17 bits
  std::uint32_t descriptor_type = 0;  // 15 bits
  std::uint16_t version_number = 0;
  std::uint16_t descriptor_block_size = 0;  // in bytes, this header included
};

struct DfdBlock {
  DfdBlockHeader header;
  std::span<const std::uint8_t> data;  // the whole block, its header included
};

// The blocks of a data-format descriptor in order. A block whose size is below its header's 8 bytes
// or runs past the descriptor ends the walk with `UnexpectedEnd`.
class DfdBlocks {
 public:
  explicit DfdBlocks(std::span<const std::uint8_t> descriptor) : rest_(descriptor) {}
  // The next block; none at the end.
  [[nodiscard]] platform::base::Expected<std::optional<DfdBlock>, ParseError> next();

 private:
  std::span<const std::uint8_t> rest_;
};

struct SampleInformation {
  std::uint16_t bit_offset = 0;
  std::uint8_t bit_length = 0;               // in bits: the stored value plus one
  std::uint8_t channel_type = 0;             // 4 bits
  std::uint8_t channel_type_qualifiers = 0;  // 4 bits: 1 linear, 2 exponent, 4 signed, 8 float
  std::array<std::uint8_t, 4> sample_positions{};
  std::uint32_t lower = 0;
  std::uint32_t upper = 0;
};

struct BasicDataFormatDescriptor {
  std::uint8_t color_model = 0;
  std::uint8_t color_primaries = 0;
  std::uint8_t transfer_function = 0;
  std::uint8_t flags = 0;
  std::array<std::uint8_t, 4> texel_block_dimensions{};  // in texels: the stored values plus one
  std::array<std::uint8_t, 8> bytes_planes{};
  std::vector<SampleInformation> samples;
};

// Reads a basic descriptor block (`block.data`, header included) with its sample records.
[[nodiscard]] platform::base::Expected<BasicDataFormatDescriptor, ParseError> parse_basic(
    const DfdBlock& block);

struct ZstdError {
  enum class Kind : std::uint8_t {
    Start,     // the frame header could not be read
    Read,      // decoding failed part way
    TooLarge,  // the frame decodes to more than the allowed bytes
  };
  Kind kind = Kind::Read;
  std::string message;
  // The message for `Start`; for `Read` and `TooLarge` a debug form, as `Read("...")`.
  [[nodiscard]] std::string debug_string() const;
};

// Decodes the single Zstandard frame `frame`; more than `max_output` decoded bytes is `TooLarge`,
// found before more than `max_output` bytes are held.
[[nodiscard]] platform::base::Expected<std::vector<std::uint8_t>, ZstdError> zstd_decompress(
    std::span<const std::uint8_t> frame, std::size_t max_output);

}  // namespace platform::ktx2
