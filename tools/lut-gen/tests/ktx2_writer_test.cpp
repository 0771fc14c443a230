/*
 * Writes small synthetic levels with `write_ktx2` and checks the bytes against literal offsets and
 * sizes, through the platform's KTX2 reader and through Zstandard directly. The last test compares
 * two writes of the same input.
 */
#include "lut_gen/ktx2_writer.hpp"

#include <gtest/gtest.h>

#include <zstd.h>

#include <cstdint>
#include <span>
#include <vector>

#include <platform/ktx2/ktx2.hpp>

namespace lut_gen::ktx2_writer_test {

TEST(LutGen, Ktx2WriterLaysOutHeaderIndexDescriptorAndOneFrame) {
  constexpr std::uint32_t edge = 3;
  std::vector<std::uint8_t> level(edge * edge * edge * 4);
  // The level is 3 * 3 * 3 * 4 = 108 bytes, and as 7 is odd no two of them are equal, so a shifted
  // or reordered level cannot compare equal.
  for (std::size_t i = 0; i < level.size(); ++i) level[i] = static_cast<std::uint8_t>(i * 7);
  const std::vector<std::uint8_t> file = write_ktx2(123, edge, level);

  const std::vector<std::uint8_t> identifier{0xAB, 0x4B, 0x54, 0x58, 0x20, 0x32,
                                             0x30, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
  // Fatal, because the iterator ranges below reach up to byte 116.
  ASSERT_GT(file.size(), KTX2_LEVEL_OFFSET);
  EXPECT_EQ(std::vector<std::uint8_t>(file.begin(), file.begin() + 12), identifier);
  const auto reader = platform::ktx2::Reader::parse(file);
  ASSERT_TRUE(reader.has_value());
  const platform::ktx2::Header& header = reader->header();
  EXPECT_EQ(header.vk_format, 123u);
  EXPECT_EQ(header.type_size, 1u);
  EXPECT_EQ(header.pixel_width, edge);
  EXPECT_EQ(header.pixel_height, edge);
  EXPECT_EQ(header.pixel_depth, edge);
  EXPECT_EQ(header.layer_count, 0u);
  EXPECT_EQ(header.face_count, 1u);
  EXPECT_EQ(header.level_count, 1u);
  EXPECT_EQ(header.supercompression_scheme, 2u);
  // The header's 80 bytes and one 24-byte level index entry end at 104; the 12-byte descriptor
  // then puts level 0 at 116.
  EXPECT_EQ(header.dfd_byte_offset, 104u);
  EXPECT_EQ(header.dfd_byte_length, 12u);
  EXPECT_EQ(header.kvd_byte_offset, 0u);
  EXPECT_EQ(header.kvd_byte_length, 0u);
  EXPECT_EQ(header.sgd_byte_offset, 0u);
  EXPECT_EQ(header.sgd_byte_length, 0u);
  ASSERT_EQ(reader->level_index().size(), 1u);
  EXPECT_EQ(reader->level_index()[0].byte_offset, 116u);
  EXPECT_EQ(reader->level_index()[0].byte_length, file.size() - 116);
  EXPECT_EQ(reader->level_index()[0].uncompressed_byte_length, level.size());
  // Three little-endian 32-bit words: 0, 0 and 2.
  const std::vector<std::uint8_t> descriptor{0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0};
  EXPECT_EQ(std::vector<std::uint8_t>(file.begin() + 104, file.begin() + 116), descriptor);

  // One frame that states its content size and holds the level.
  const std::span<const std::uint8_t> frame = reader->level_data(0);
  EXPECT_EQ(frame.size(), file.size() - 116);
  // The first frame's length equals the whole span, so no second frame or padding follows it.
  EXPECT_EQ(ZSTD_findFrameCompressedSize(frame.data(), frame.size()), frame.size());
  EXPECT_EQ(ZSTD_getFrameContentSize(frame.data(), frame.size()), level.size());
  const auto decoded = platform::ktx2::zstd_decompress(frame, level.size());
  ASSERT_TRUE(decoded.has_value()) << decoded.error().debug_string();
  EXPECT_EQ(*decoded, level);
}

// Equal input must give equal bytes, or regenerating the tables would change files whose content
// did not change.
TEST(LutGen, Ktx2WriterIsDeterministic) {
  const std::vector<std::uint8_t> level(2 * 2 * 2 * 8, 0x3c);
  EXPECT_EQ(write_ktx2(97, 2, level), write_ktx2(97, 2, level));
}

}  // namespace lut_gen::ktx2_writer_test
