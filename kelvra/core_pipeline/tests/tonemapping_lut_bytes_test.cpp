/*
 * Checks that each embedded table is a complete KTX2 file by reading header fields at fixed
 * offsets and comparing them with the expected format, edge and sizes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "kelvra_core_pipeline/tonemapping/lut_bytes.hpp"

namespace kelvra_core_pipeline::tonemapping::lut_bytes_test {

// Reads a little-endian integer of at most 8 bytes, without a bounds check: 61 00 00 00 in hex
// gives 97.
std::uint64_t field(std::span<const std::uint8_t> file, std::size_t offset, std::size_t bytes) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < bytes; ++i) value |= static_cast<std::uint64_t>(file[offset + i]) << (8 * i);
  return value;
}

TEST(CorePipelineTonemapping, EmbeddedLutBytesAreWholeKtx2Files) {
  struct Case {
    const char* name;
    std::span<const std::uint8_t> bytes;
    std::uint64_t format, edge, uncompressed;
  };
  // The last column is edge³ times the texel size: 64³ × 8 = 2,097,152 and 48³ × 4 = 442,368.
  const Case cases[] = {
      {"blender_filmic", blender_filmic_lut_bytes(), 97, 64, 2'097'152},
      {"agx", agx_lut_bytes(), 97, 32, 262'144},
      {"tony_mc_mapface", tony_mc_mapface_lut_bytes(), 123, 48, 442'368},
  };
  const std::uint8_t identifier[12] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x32, 0x30, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Stops the test before the reads below could run past the end of a short file.
    ASSERT_GT(c.bytes.size(), 116u);
    EXPECT_TRUE(std::equal(std::begin(identifier), std::end(identifier), c.bytes.begin()));
    EXPECT_EQ(field(c.bytes, 12, 4), c.format);
    EXPECT_EQ(field(c.bytes, 28, 4), c.edge);
    EXPECT_EQ(field(c.bytes, 96, 8), c.uncompressed);
    // Nothing after level 0: the literal's closing NUL is not part of the file.
    EXPECT_EQ(c.bytes.size(), 116 + field(c.bytes, 88, 8));
  }
}

}  // namespace kelvra_core_pipeline::tonemapping::lut_bytes_test
