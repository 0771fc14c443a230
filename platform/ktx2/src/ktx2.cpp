/*
 * Reads a KTX2 container by validating first and viewing afterwards. `Reader::parse` checks the
 * identifier, the header and each range, and only then fills a `Reader`, so the accessors can cut
 * spans from the buffer without checking ranges again. The descriptor bytes a reader returns can
 * be fed to `DfdBlocks`, whose blocks go in turn to `parse_basic`. Spans and blocks borrow the
 * caller's buffer, while the header, the level index and the parsed samples are copies. Errors
 * come back as `Unexpected` values.
 */
#include "platform/ktx2/ktx2.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

namespace platform::ktx2 {

namespace {

using platform::base::Unexpected;

constexpr std::array<std::uint8_t, 12> IDENTIFIER = {0xAB, 'K',  'T',  'X',  ' ',  '2',
                                                     '0',  0xBB, '\r', '\n', 0x1A, '\n'};
constexpr std::size_t HEADER_BYTES = 80;
constexpr std::size_t LEVEL_ENTRY_BYTES = 24;
constexpr std::size_t BLOCK_HEADER_BYTES = 8;
// Block header, colour model to flags, four texel-block dimensions, eight plane sizes.
constexpr std::size_t BASIC_FIXED_BYTES = 24;
constexpr std::size_t SAMPLE_BYTES = 16;

// Assembles a little-endian word byte by byte, so neither the host's byte order nor the alignment
// of `at` matters. There is no bounds check: the caller must have shown that `at + 4` bytes exist.
std::uint32_t read_u32(std::span<const std::uint8_t> bytes, std::size_t at) noexcept {
  return static_cast<std::uint32_t>(bytes[at]) | (static_cast<std::uint32_t>(bytes[at + 1]) << 8U) |
         (static_cast<std::uint32_t>(bytes[at + 2]) << 16U) |
         (static_cast<std::uint32_t>(bytes[at + 3]) << 24U);
}

std::uint64_t read_u64(std::span<const std::uint8_t> bytes, std::size_t at) noexcept {
  return static_cast<std::uint64_t>(read_u32(bytes, at)) |
         (static_cast<std::uint64_t>(read_u32(bytes, at + 4)) << 32U);
}

// Whether [offset, offset + length) lies inside a buffer of `size` bytes, without wrapping.
bool range_inside(std::uint64_t offset, std::uint64_t length, std::uint64_t size) noexcept {
  // The first test keeps `size - offset` from wrapping. With size 252 and offset 248, a length of
  // 4 passes and 5 does not. An empty range at the very end passes too.
  return offset <= size && length <= size - offset;
}

}  // namespace

std::string_view parse_error_name(ParseError error) noexcept {
  switch (error) {
    case ParseError::BadMagic:
      return "BadMagic";
    case ParseError::ZeroWidth:
      return "ZeroWidth";
    case ParseError::ZeroFaceCount:
      return "ZeroFaceCount";
    case ParseError::UnexpectedEnd:
      return "UnexpectedEnd";
    case ParseError::InvalidSampleBitLength:
      return "InvalidSampleBitLength";
    case ParseError::InvalidTexelBlockDimension:
      return "InvalidTexelBlockDimension";
  }
  // Reached only by a value that is none of the enumerators, such as one cast from an integer.
  return "UnexpectedEnd";
}

platform::base::Expected<Reader, ParseError> Reader::parse(std::span<const std::uint8_t> bytes) {
  // A short buffer that does not even start like a container is not one; one that does is cut off.
  const std::size_t compared = std::min(bytes.size(), IDENTIFIER.size());
  if (!std::equal(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(compared), IDENTIFIER.begin())) {
    return Unexpected(ParseError::BadMagic);
  }
  // An empty buffer gets here as well, since comparing zero bytes succeeds. Past this line the
  // fixed-offset reads up to byte 79 are in bounds.
  if (bytes.size() < HEADER_BYTES) return Unexpected(ParseError::UnexpectedEnd);

  Header h;
  h.vk_format = read_u32(bytes, 12);
  h.type_size = read_u32(bytes, 16);
  h.pixel_width = read_u32(bytes, 20);
  h.pixel_height = read_u32(bytes, 24);
  h.pixel_depth = read_u32(bytes, 28);
  h.layer_count = read_u32(bytes, 32);
  h.face_count = read_u32(bytes, 36);
  h.level_count = read_u32(bytes, 40);
  h.supercompression_scheme = read_u32(bytes, 44);
  h.dfd_byte_offset = read_u32(bytes, 48);
  h.dfd_byte_length = read_u32(bytes, 52);
  h.kvd_byte_offset = read_u32(bytes, 56);
  h.kvd_byte_length = read_u32(bytes, 60);
  h.sgd_byte_offset = read_u64(bytes, 64);
  h.sgd_byte_length = read_u64(bytes, 72);
  // The zero checks come before the range checks, so a header with both faults reports the zero
  // field.
  if (h.pixel_width == 0) return Unexpected(ParseError::ZeroWidth);
  if (h.face_count == 0) return Unexpected(ParseError::ZeroFaceCount);

  const std::uint64_t size = bytes.size();
  // At most 2^32 - 1 entries of 24 bytes: the product cannot wrap in 64 bits. The index is checked
  // against the buffer before anything is reserved for it.
  const std::uint64_t level_entries = std::max<std::uint64_t>(1, h.level_count);
  // A level count of 0 still needs one entry, hence at least 104 bytes in all. Once this passes,
  // every entry read in the loop below is in bounds and the entry count fits `size_t`.
  if (!range_inside(HEADER_BYTES, level_entries * LEVEL_ENTRY_BYTES, size)) {
    return Unexpected(ParseError::UnexpectedEnd);
  }
  // The descriptor length counts its own 4-byte size word, and `data_format_descriptor` subtracts
  // those 4 bytes, so a smaller length must not get through. Key/value and global data may be
  // absent: offset 0 with length 0 passes.
  if (h.dfd_byte_length < 4 || !range_inside(h.dfd_byte_offset, h.dfd_byte_length, size) ||
      !range_inside(h.kvd_byte_offset, h.kvd_byte_length, size) ||
      !range_inside(h.sgd_byte_offset, h.sgd_byte_length, size)) {
    return Unexpected(ParseError::UnexpectedEnd);
  }

  std::vector<LevelIndex> levels;
  levels.reserve(static_cast<std::size_t>(level_entries));
  for (std::uint64_t i = 0; i < level_entries; ++i) {
    const std::size_t at = HEADER_BYTES + static_cast<std::size_t>(i) * LEVEL_ENTRY_BYTES;
    LevelIndex level{read_u64(bytes, at), read_u64(bytes, at + 8), read_u64(bytes, at + 16)};
    // `level_data` relies on this check when it cuts its span. The uncompressed length is passed
    // on as stored.
    if (!range_inside(level.byte_offset, level.byte_length, size))
      return Unexpected(ParseError::UnexpectedEnd);
    levels.push_back(level);
  }

  // Built only after the last check, so no reader with an unchecked range leaves this function.
  Reader reader;
  reader.bytes_ = bytes;
  reader.header_ = h;
  reader.levels_ = std::move(levels);
  return reader;
}

std::span<const std::uint8_t> Reader::level_data(std::size_t level) const noexcept {
  // Covers a reader that was never parsed as well, as it has no levels. A stored level of length 0
  // also gives an empty span, so emptiness alone does not tell a missing level.
  if (level >= levels_.size()) return {};
  const LevelIndex& entry = levels_[level];
  return bytes_.subspan(static_cast<std::size_t>(entry.byte_offset),
                        static_cast<std::size_t>(entry.byte_length));
}

std::span<const std::uint8_t> Reader::data_format_descriptor() const noexcept {
  // Only a reader that was not parsed lacks the total-size word.
  if (header_.dfd_byte_length < 4 || bytes_.empty()) return {};
  // Skips the size word: offset 128 and length 92 give 88 bytes starting at 132. The `std::size_t`
  // operands keep the sum from being computed in 32 bits where `std::size_t` is wider.
  return bytes_.subspan(header_.dfd_byte_offset + std::size_t{4}, header_.dfd_byte_length - std::size_t{4});
}

// Cuts one block off the front of `rest_` per call. An empty `rest_` is the normal end and yields
// an empty optional, not an error.
platform::base::Expected<std::optional<DfdBlock>, ParseError> DfdBlocks::next() {
  if (rest_.empty()) return std::optional<DfdBlock>{};
  if (rest_.size() < BLOCK_HEADER_BYTES) {
    // Dropping the remainder makes the next call report the end, so a caller that carries on after
    // an error does not meet it again.
    rest_ = {};
    return Unexpected(ParseError::UnexpectedEnd);
  }
  const std::uint32_t word0 = read_u32(rest_, 0);
  const std::uint32_t word1 = read_u32(rest_, 4);
  DfdBlockHeader header;
  // The low 17 bits are the vendor and the upper 15 the type: 0x00060005 gives vendor 5, type 3.
  header.vendor_id = word0 & 0x1FFFFU;
  header.descriptor_type = word0 >> 17U;
  header.version_number = static_cast<std::uint16_t>(word1 & 0xFFFFU);
  header.descriptor_block_size = static_cast<std::uint16_t>(word1 >> 16U);
  // The lower bound also guarantees progress, as a size of 0 would return the same position
  // forever.
  if (header.descriptor_block_size < BLOCK_HEADER_BYTES || header.descriptor_block_size > rest_.size()) {
    rest_ = {};
    return Unexpected(ParseError::UnexpectedEnd);
  }
  // The block views the underlying buffer, not the walker, so it stays usable after the
  // `DfdBlocks` object is gone.
  DfdBlock block{header, rest_.first(header.descriptor_block_size)};
  rest_ = rest_.subspan(header.descriptor_block_size);
  return std::optional<DfdBlock>{block};
}

// Works from `block.data` alone and does not look at the vendor or type in `block.header`, so
// choosing a basic block is up to the caller. Offsets count from the start of the block, which
// puts the first field at byte 8.
platform::base::Expected<BasicDataFormatDescriptor, ParseError> parse_basic(const DfdBlock& block) {
  const std::span<const std::uint8_t> data = block.data;
  if (data.size() < BASIC_FIXED_BYTES) return Unexpected(ParseError::UnexpectedEnd);
  // A block that does not end on a whole sample record has its last record cut off.
  if ((data.size() - BASIC_FIXED_BYTES) % SAMPLE_BYTES != 0) return Unexpected(ParseError::UnexpectedEnd);

  BasicDataFormatDescriptor basic;
  basic.color_model = data[8];
  basic.color_primaries = data[9];
  basic.transfer_function = data[10];
  basic.flags = data[11];
  for (std::size_t i = 0; i < 4; ++i) {
    // Stored as the size less one: 255 stands for 256 texels, which no format has.
    if (data[12 + i] == 0xFF) return Unexpected(ParseError::InvalidTexelBlockDimension);
    // With 255 refused, the largest stored value is 254, so the sum fits in 8 bits and is never 0.
    basic.texel_block_dimensions[i] = static_cast<std::uint8_t>(data[12 + i] + 1);
  }
  std::copy_n(data.begin() + 16, 8, basic.bytes_planes.begin());

  // The division is exact after the check above: an 88-byte block holds (88 - 24) / 16 = 4
  // samples.
  const std::size_t count = (data.size() - BASIC_FIXED_BYTES) / SAMPLE_BYTES;
  basic.samples.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = BASIC_FIXED_BYTES + i * SAMPLE_BYTES;
    SampleInformation sample;
    // Low byte first: 0x2C, 0x01 gives 300.
    sample.bit_offset = static_cast<std::uint16_t>(data[at] | (data[at + 1] << 8U));
    // The length is stored less one; 256 bits does not fit the record's 8-bit length.
    if (data[at + 2] == 0xFF) return Unexpected(ParseError::InvalidSampleBitLength);
    sample.bit_length = static_cast<std::uint8_t>(data[at + 2] + 1);
    // One byte holds both: 0x1F is channel type 15 with qualifier 1.
    sample.channel_type = data[at + 3] & 0x0FU;
    sample.channel_type_qualifiers = data[at + 3] >> 4U;
    std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(at + 4), 4, sample.sample_positions.begin());
    sample.lower = read_u32(data, at + 8);
    sample.upper = read_u32(data, at + 12);
    basic.samples.push_back(sample);
  }
  return basic;
}

}  // namespace platform::ktx2
