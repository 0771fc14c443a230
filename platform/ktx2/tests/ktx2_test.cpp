/*
 * Tests the container reader, the descriptor walk and the basic-block parser on bytes built in
 * memory by the test writer. Most reader tests start from the file of `two_level_file`, patch or
 * cut it, and hand it to `parse_error`, which expects a refusal and returns its reason. The
 * descriptor tests build blocks directly, through `block_bytes` when the size field or body must
 * be malformed. Because readers and blocks borrow their input, the byte vectors are kept in named
 * variables wherever a view is read later.
 */
#include "platform/ktx2/ktx2.hpp"
#include "platform/ktx2/testing/writer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace ktx2_test {

using namespace platform::ktx2;
namespace w = platform::ktx2::testing;

// A small file with every optional part present, so each range has something to break. `write`
// lays it out as header and index up to 128, descriptor 128 to 220, key/value data to 223, global
// data 224 to 226, level 0 at 232 to 248 and level 1 at 248 to 252. Nothing follows level 1, which
// the truncation and one-byte-too-long cases depend on. The levels hold 2x2 and 1x1 texels of 4
// bytes.
w::File two_level_file() {
  w::File file;
  file.vk_format = 37;
  file.pixel_width = 2;
  file.pixel_height = 2;
  file.basic = w::BasicBlock{};
  file.basic->samples = {
      {0, 8, 0, 0, 0, 255}, {8, 8, 1, 0, 0, 255}, {16, 8, 2, 0, 0, 255}, {24, 8, 15, 0, 0, 255}};
  file.key_values = {1, 2, 3};
  file.global_data = {9, 9};
  file.levels = {std::vector<std::uint8_t>(16, 7), {1, 2, 3, 4}};
  return file;
}

ParseError parse_error(const std::vector<std::uint8_t>& bytes) {
  auto reader = Reader::parse(bytes);
  EXPECT_FALSE(reader.has_value());
  return reader ? ParseError::BadMagic : reader.error();
}

TEST(Ktx2Reader, ReadsHeaderLevelsAndDescriptor) {
  const w::File file = two_level_file();
  const std::vector<std::uint8_t> bytes = w::write(file);
  auto reader = Reader::parse(bytes);
  ASSERT_TRUE(reader.has_value());
  const Header& h = reader->header();
  EXPECT_EQ(h.vk_format, 37U);
  EXPECT_EQ(h.pixel_width, 2U);
  EXPECT_EQ(h.pixel_height, 2U);
  EXPECT_EQ(h.face_count, 1U);
  EXPECT_EQ(h.level_count, 2U);
  // The byte of padding between the key/value and global data is not part of either length.
  EXPECT_EQ(h.kvd_byte_length, 3U);
  EXPECT_EQ(h.sgd_byte_length, 2U);
  ASSERT_EQ(reader->level_index().size(), 2U);
  EXPECT_EQ(reader->level_index()[1].uncompressed_byte_length, 4U);
  const auto level0 = reader->level_data(0);
  const auto level1 = reader->level_data(1);
  EXPECT_EQ(std::vector<std::uint8_t>(level0.begin(), level0.end()), file.levels[0]);
  EXPECT_EQ(std::vector<std::uint8_t>(level1.begin(), level1.end()), file.levels[1]);
  // One past the last level yields an empty span instead of reading out of range.
  EXPECT_TRUE(reader->level_data(2).empty());
  const auto descriptor = reader->data_format_descriptor();
  // Equal to the bare basic block because the reader leaves out the size word that the writer puts
  // in front.
  EXPECT_EQ(std::vector<std::uint8_t>(descriptor.begin(), descriptor.end()), w::basic_block(*file.basic));
}

// A default-constructed reader has a zero header and an empty buffer. Its accessors must return
// early, as subtracting the 4-byte size word from a length of 0 would wrap.
TEST(Ktx2Reader, UnparsedReaderHasNoViews) {
  const Reader reader;
  EXPECT_TRUE(reader.data_format_descriptor().empty());
  EXPECT_TRUE(reader.level_data(0).empty());
  EXPECT_TRUE(reader.level_index().empty());
}

// The header keeps the stored 0 while the index still gets one entry.
TEST(Ktx2Reader, LevelCountZeroStillHasOneLevel) {
  w::File file = two_level_file();
  file.levels.pop_back();
  file.level_count = 0;
  // The written bytes are a temporary that is gone after this statement. Only the header and the
  // index, which the reader owns, may be used below; `level_data` would point into freed memory.
  auto reader = Reader::parse(w::write(file));
  ASSERT_TRUE(reader.has_value());
  EXPECT_EQ(reader->header().level_count, 0U);
  EXPECT_EQ(reader->level_index().size(), 1U);
}

// Lists every enumerator. A new one needs its own line here, because the function answers
// "UnexpectedEnd" for a value it does not know.
TEST(Ktx2Reader, ErrorNames) {
  EXPECT_EQ(parse_error_name(ParseError::BadMagic), "BadMagic");
  EXPECT_EQ(parse_error_name(ParseError::ZeroWidth), "ZeroWidth");
  EXPECT_EQ(parse_error_name(ParseError::ZeroFaceCount), "ZeroFaceCount");
  EXPECT_EQ(parse_error_name(ParseError::UnexpectedEnd), "UnexpectedEnd");
  EXPECT_EQ(parse_error_name(ParseError::InvalidSampleBitLength), "InvalidSampleBitLength");
  EXPECT_EQ(parse_error_name(ParseError::InvalidTexelBlockDimension), "InvalidTexelBlockDimension");
}

// Cuts at every length from 0 to 251. Below 12 bytes the remaining prefix still matches the
// identifier, so the answer is a cut-off file and not `BadMagic`. From 128 on the header and index
// are whole, and it is a range check that must notice the loss.
TEST(Ktx2Reader, EveryTruncationIsUnexpectedEnd) {
  const std::vector<std::uint8_t> bytes = w::write(two_level_file());
  for (std::size_t size = 0; size < bytes.size(); ++size) {
    const std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
    EXPECT_EQ(parse_error(cut), ParseError::UnexpectedEnd) << "cut at " << size;
  }
}

TEST(Ktx2Reader, RefusesOtherIdentifiersAndZeroSizes) {
  std::vector<std::uint8_t> bytes = w::write(two_level_file());
  // The first, a middle and the last identifier byte, so a comparison that stops early would be
  // noticed.
  for (const std::size_t at : {0U, 5U, 11U}) {
    std::vector<std::uint8_t> bad = bytes;
    bad[at] ^= 0x20U;
    EXPECT_EQ(parse_error(bad), ParseError::BadMagic) << at;
  }
  // Shorter than the identifier, yet `BadMagic`: the bytes that are there already differ.
  EXPECT_EQ(parse_error({0x89, 'P', 'N', 'G'}), ParseError::BadMagic);

  std::vector<std::uint8_t> zero_width = bytes;
  w::put_u32(zero_width, w::PIXEL_WIDTH_AT, 0);
  EXPECT_EQ(parse_error(zero_width), ParseError::ZeroWidth);
  std::vector<std::uint8_t> zero_faces = bytes;
  w::put_u32(zero_faces, w::FACE_COUNT_AT, 0);
  EXPECT_EQ(parse_error(zero_faces), ParseError::ZeroFaceCount);
}

// One patch to an otherwise valid file: `value` is written at byte `at`, as 8 bytes when `wide` is
// set and as 4 otherwise. `name` only labels a failure.
struct RangeCase {
  const char* name;
  std::size_t at;
  bool wide;  // a u64 field
  std::uint64_t value;
};

// Each patch puts one range past the end of the file, some by wrapping offset + length.
const RangeCase RANGE_CASES[] = {
    {"descriptor offset", w::DFD_OFFSET_AT, false, 0xFFFFFFF0U},
    {"descriptor length", w::DFD_LENGTH_AT, false, 0xFFFFFFFFU},
    {"descriptor of 3 bytes", w::DFD_LENGTH_AT, false, 3},
    {"descriptor of 0 bytes", w::DFD_LENGTH_AT, false, 0},
    {"key/value offset", w::KVD_OFFSET_AT, false, 0xFFFFFFFFU},
    {"key/value length", w::KVD_LENGTH_AT, false, 100000},
    {"global data offset near 2^64", w::SGD_OFFSET_AT, true, std::numeric_limits<std::uint64_t>::max() - 1},
    {"global data length near 2^64", w::SGD_LENGTH_AT, true, std::numeric_limits<std::uint64_t>::max()},
    {"level offset near 2^64", w::level_entry_at(1), true, std::numeric_limits<std::uint64_t>::max() - 2},
    {"level length near 2^64", w::level_entry_at(1) + 8, true, std::numeric_limits<std::uint64_t>::max()},
    {"level one byte too long", w::level_entry_at(1) + 8, true, 5},
    {"level count 2^32-1", w::LEVEL_COUNT_AT, false, 0xFFFFFFFFU},
    {"level count 3", w::LEVEL_COUNT_AT, false, 3},
};

// Several cases would pass a plain `offset + length <= size` test. The global data offset 2^64 - 2
// plus its length 2 wraps to 0, and the level offset 2^64 - 3 plus 4 wraps to 1. With a level
// count of 3 the index itself still fits, ending at 152, but its third entry is read from the
// descriptor's bytes and gives a length far beyond the file. The descriptor lengths 0 and 3 fail
// for being shorter than the size word.
TEST(Ktx2Reader, RangesPastTheEndAreUnexpectedEnd) {
  const std::vector<std::uint8_t> bytes = w::write(two_level_file());
  for (const RangeCase& c : RANGE_CASES) {
    std::vector<std::uint8_t> bad = bytes;
    if (c.wide) {
      w::put_u64(bad, c.at, c.value);
    } else {
      w::put_u32(bad, c.at, static_cast<std::uint32_t>(c.value));
    }
    EXPECT_EQ(parse_error(bad), ParseError::UnexpectedEnd) << c.name;
  }
}

TEST(Ktx2Reader, UncompressedLengthIsNotChecked) {
  // The reader does not compare lengths; only ranges are checked.
  std::vector<std::uint8_t> bytes = w::write(two_level_file());
  // The uncompressed length is the third 64-bit field of a level entry, hence 16 bytes in.
  w::put_u64(bytes, w::level_entry_at(0) + 16, std::numeric_limits<std::uint64_t>::max());
  EXPECT_TRUE(Reader::parse(bytes).has_value());
}

// A block of 8 + `body` bytes, the body all zeros, whose size field says `size_field` whatever the
// real length is.
std::vector<std::uint8_t> block_bytes(std::uint16_t size_field, std::size_t body) {
  return w::descriptor_block(0, 0, 2, std::vector<std::uint8_t>(body, 0), size_field);
}

// Starts with a block that is not a basic one, so the second is found only if the walk advances by
// the first block's size field, 8 + 4 = 12.
TEST(Ktx2DfdBlocks, WalksBlocksInOrder) {
  std::vector<std::uint8_t> descriptor = w::descriptor_block(5, 3, 1, {1, 2, 3, 4});
  const std::vector<std::uint8_t> basic = w::basic_block(w::BasicBlock{});
  descriptor.insert(descriptor.end(), basic.begin(), basic.end());
  DfdBlocks blocks(descriptor);
  auto first = blocks.next();
  ASSERT_TRUE(first.has_value() && first->has_value());
  EXPECT_EQ((*first)->header.vendor_id, 5U);
  EXPECT_EQ((*first)->header.descriptor_type, 3U);
  EXPECT_EQ((*first)->header.version_number, 1U);
  EXPECT_EQ((*first)->header.descriptor_block_size, 12U);
  EXPECT_EQ((*first)->data.size(), 12U);
  auto second = blocks.next();
  ASSERT_TRUE(second.has_value() && second->has_value());
  EXPECT_EQ((*second)->header.vendor_id, 0U);
  EXPECT_EQ((*second)->header.version_number, 2U);
  EXPECT_EQ((*second)->data.size(), basic.size());
  // The end is a successful result holding no block, unlike the errors in the next test.
  auto end = blocks.next();
  ASSERT_TRUE(end.has_value());
  EXPECT_FALSE(end->has_value());
}

// Sizes 0 and 7 are below the 8-byte header, 40 exceeds the 24 bytes present, and the last case
// has 6 bytes, too few for a header.
TEST(Ktx2DfdBlocks, BadBlockSizesEndTheWalk) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> descriptor;
  };
  const Case cases[] = {
      {"size 0", block_bytes(0, 16)},
      {"size 7", block_bytes(7, 16)},
      {"size past the end", block_bytes(40, 16)},
      {"header cut off", {0, 0, 0, 0, 2, 0}},
  };
  for (const Case& c : cases) {
    DfdBlocks blocks(c.descriptor);
    auto block = blocks.next();
    ASSERT_FALSE(block.has_value()) << c.name;
    EXPECT_EQ(block.error(), ParseError::UnexpectedEnd) << c.name;
    // The same walker is asked again: after an error it must report the end, not the error a
    // second time.
    auto after = blocks.next();
    ASSERT_TRUE(after.has_value()) << c.name;
    EXPECT_FALSE(after->has_value()) << c.name;
  }
}

// The values are chosen to show mistakes in unpacking. Bit offset 300 needs both of its bytes, and
// lengths 128 and 1 are stored as 127 and 0. Channel type 15 next to qualifier 1 shows a swap of
// the two halves of their shared byte. Dimensions 6 and 5 differ, so their order matters too.
TEST(Ktx2BasicBlock, ReadsFieldsAndSamples) {
  w::BasicBlock basic;
  basic.color_model = w::MODEL_ASTC;
  basic.color_primaries = 2;
  basic.transfer_function = 3;
  basic.flags = 1;
  basic.block_dimensions = {6, 5, 1, 1};
  basic.bytes_planes = {16, 0, 0, 0, 0, 0, 0, 1};
  basic.samples = {{0, 128, 0, w::QUALIFIER_FLOAT | w::QUALIFIER_SIGNED, 0xBF800000U, 0x3F800000U},
                   {300, 1, 15, w::QUALIFIER_LINEAR, 0, 1}};
  const std::vector<std::uint8_t> bytes = w::basic_block(basic);
  // The walker is a temporary, but the block's span points into `bytes`, which lives to the end of
  // the test.
  auto block = DfdBlocks(bytes).next();
  ASSERT_TRUE(block.has_value() && block->has_value());
  auto parsed = parse_basic(**block);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->color_model, w::MODEL_ASTC);
  EXPECT_EQ(parsed->color_primaries, 2);
  EXPECT_EQ(parsed->transfer_function, 3);
  EXPECT_EQ(parsed->flags, 1);
  EXPECT_EQ(parsed->texel_block_dimensions, (std::array<std::uint8_t, 4>{6, 5, 1, 1}));
  EXPECT_EQ(parsed->bytes_planes, (std::array<std::uint8_t, 8>{16, 0, 0, 0, 0, 0, 0, 1}));
  ASSERT_EQ(parsed->samples.size(), 2U);
  const SampleInformation& a = parsed->samples[0];
  EXPECT_EQ(a.bit_offset, 0);
  EXPECT_EQ(a.bit_length, 128);
  EXPECT_EQ(a.channel_type, 0);
  EXPECT_EQ(a.channel_type_qualifiers, w::QUALIFIER_FLOAT | w::QUALIFIER_SIGNED);
  // The bounds come back as raw 32-bit words; read as floats these two are -1.0 and 1.0.
  EXPECT_EQ(a.lower, 0xBF800000U);
  EXPECT_EQ(a.upper, 0x3F800000U);
  const SampleInformation& b = parsed->samples[1];
  EXPECT_EQ(b.bit_offset, 300);
  EXPECT_EQ(b.bit_length, 1);
  EXPECT_EQ(b.channel_type, 15);
  EXPECT_EQ(b.channel_type_qualifiers, w::QUALIFIER_LINEAR);
  EXPECT_EQ(b.upper, 1U);
}

// Each size field matches the real length, so the walk accepts every block and the refusal has to
// come from `parse_basic`. The fixed part takes 24 bytes and a sample 16: 8 and 23 bytes are too
// short, 32 is half a record over and 41 is one byte past a whole record.
TEST(Ktx2BasicBlock, RefusesShortPartialAndImpossibleBlocks) {
  w::BasicBlock one_sample;
  one_sample.samples = {w::Sample{}};
  const std::vector<std::uint8_t> good = w::basic_block(one_sample);

  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    ParseError error;
  };
  std::vector<Case> cases;
  cases.push_back({"header only", block_bytes(8, 0), ParseError::UnexpectedEnd});
  cases.push_back({"fixed part cut", block_bytes(23, 15), ParseError::UnexpectedEnd});
  cases.push_back({"half a sample record", block_bytes(32, 24), ParseError::UnexpectedEnd});
  cases.push_back({"one byte over a record", block_bytes(41, 33), ParseError::UnexpectedEnd});
  std::vector<std::uint8_t> long_sample = good;
  // Byte 2 of the first sample record is its length less one, so 0xFF stands for 256 bits.
  long_sample[24 + 2] = 0xFF;
  cases.push_back({"256-bit sample", long_sample, ParseError::InvalidSampleBitLength});
  std::vector<std::uint8_t> wide_block = good;
  // Byte 13 is the second of the four dimensions, which start at byte 12.
  wide_block[13] = 0xFF;
  cases.push_back({"256-texel block", wide_block, ParseError::InvalidTexelBlockDimension});
  for (const Case& c : cases) {
    auto block = DfdBlocks(c.bytes).next();
    ASSERT_TRUE(block.has_value() && block->has_value()) << c.name;
    auto parsed = parse_basic(**block);
    ASSERT_FALSE(parsed.has_value()) << c.name;
    EXPECT_EQ(parsed.error(), c.error) << c.name;
  }
  // The unpatched block must parse, which shows that the two 0xFF cases fail because of the
  // patched byte alone.
  auto block = DfdBlocks(good).next();
  ASSERT_TRUE(block.has_value() && block->has_value());
  EXPECT_TRUE(parse_basic(**block).has_value());
}

}  // namespace ktx2_test
