/*
 * Compares BLAKE3 digests with fixed hex strings, then checks that a long input fed in two pieces
 * hashes the same as in one.
 */
#include <blake3.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// `split` must not exceed the input size, or the second length wraps around; 0 leaves the first
// update empty, so the second takes everything.
std::string hex_digest(const std::vector<std::uint8_t>& input, std::size_t split) {
  blake3_hasher hasher;
  blake3_hasher_init(&hasher);
  blake3_hasher_update(&hasher, input.data(), split);
  blake3_hasher_update(&hasher, input.data() + split, input.size() - split);
  std::array<std::uint8_t, BLAKE3_OUT_LEN> out{};
  blake3_hasher_finalize(&hasher, out.data(), out.size());
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  for (std::uint8_t byte : out) {
    text += digits[byte >> 4];
    text += digits[byte & 15];
  }
  return text;
}

// The official vectors hash the repeating byte pattern 0, 1, ..., 250.
std::vector<std::uint8_t> vector_input(std::size_t length) {
  std::vector<std::uint8_t> input(length);
  // 1024 % 251 is 20, so the second chunk starts at byte value 20 and does not repeat the first.
  for (std::size_t i = 0; i < length; ++i) input[i] = static_cast<std::uint8_t>(i % 251);
  return input;
}

TEST(Blake3, OfficialVectors) {
  EXPECT_EQ(hex_digest(vector_input(0), 0),
            "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262");
  EXPECT_EQ(hex_digest(vector_input(1), 0),
            "2d3adedff11b61f14c886e35afa036736dcd87a74d27b5c1510225d0f592e213");
}

TEST(Blake3, IncrementalUpdatesMatchOneShot) {
  // Several chunks (1024 bytes each) so the SIMD units and the tree merge run.
  const auto input = vector_input(31 * 1024 + 7);
  const std::string whole = hex_digest(input, 0);
  // 63 stops one byte short of a 64-byte block, 1024 falls on a chunk boundary, 5000 inside the
  // fifth chunk, and 31 * 1024 leaves 7 bytes for the second update.
  for (std::size_t split : {1u, 63u, 1024u, 5000u, 31u * 1024u}) {
    EXPECT_EQ(hex_digest(input, split), whole) << "split at " << split;
  }
}

}  // namespace
