#include "lut_gen/ktx2_writer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ktx2_file.hpp"

namespace lut_gen::ktx2_writer_test {

using ktx2_file::u32;
using ktx2_file::u64;

TEST(LutGen, Ktx2WriterLaysOutHeaderIndexDescriptorAndOneFrame) {
  constexpr std::uint32_t edge = 3;
  std::vector<std::uint8_t> level(edge * edge * edge * 4);
  for (std::size_t i = 0; i < level.size(); ++i) level[i] = static_cast<std::uint8_t>(i * 7);
  const std::vector<std::uint8_t> file = write_ktx2(123, edge, level);

  const std::vector<std::uint8_t> identifier{0xAB, 0x4B, 0x54, 0x58, 0x20, 0x32, 0x30, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
  ASSERT_GT(file.size(), KTX2_LEVEL_OFFSET);
  EXPECT_EQ(std::vector<std::uint8_t>(file.begin(), file.begin() + 12), identifier);
  EXPECT_EQ(u32(file, 12), 123u);
  EXPECT_EQ(u32(file, 16), 1u);
  EXPECT_EQ(u32(file, 20), edge);
  EXPECT_EQ(u32(file, 24), edge);
  EXPECT_EQ(u32(file, 28), edge);
  EXPECT_EQ(u32(file, 32), 0u);
  EXPECT_EQ(u32(file, 36), 1u);
  EXPECT_EQ(u32(file, 40), 1u);
  EXPECT_EQ(u32(file, 44), 2u);
  EXPECT_EQ(u32(file, 48), 104u);
  EXPECT_EQ(u32(file, 52), 12u);
  EXPECT_EQ(u32(file, 56), 0u);
  EXPECT_EQ(u32(file, 60), 0u);
  EXPECT_EQ(u64(file, 64), 0u);
  EXPECT_EQ(u64(file, 72), 0u);
  EXPECT_EQ(u64(file, 80), 116u);
  EXPECT_EQ(u64(file, 88), file.size() - 116);
  EXPECT_EQ(u64(file, 96), level.size());
  const std::vector<std::uint8_t> descriptor{0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0};
  EXPECT_EQ(std::vector<std::uint8_t>(file.begin() + 104, file.begin() + 116), descriptor);

  // One frame that states its content size and holds the level.
  const std::span<const std::uint8_t> frame = std::span(file).subspan(116);
  EXPECT_EQ(ZSTD_findFrameCompressedSize(frame.data(), frame.size()), frame.size());
  EXPECT_EQ(ZSTD_getFrameContentSize(frame.data(), frame.size()), level.size());
  EXPECT_EQ(ktx2_file::level0(file), level);
}

TEST(LutGen, Ktx2WriterIsDeterministic) {
  const std::vector<std::uint8_t> level(2 * 2 * 2 * 8, 0x3c);
  EXPECT_EQ(write_ktx2(97, 2, level), write_ktx2(97, 2, level));
}

}  // namespace lut_gen::ktx2_writer_test
