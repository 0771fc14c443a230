/*
 * Checks both sides of zstd_decompress: frames within the byte cap come back whole, and others
 * fail with a kind that tells why. Bad headers and too wide windows give Start, frames cut past
 * the header give Read, and output over the cap gives TooLarge. Input comes from pattern,
 * compressed by the writer helper, or from zero_frame, which drives zstd's streaming encoder
 * itself to control the recorded size, checksum and window. The tests share no state.
 */
#include "platform/ktx2/ktx2.hpp"
#include "platform/ktx2/testing/writer.hpp"

#include <gtest/gtest.h>
#include <zstd.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

namespace zstd_test {

using namespace platform::ktx2;
namespace w = platform::ktx2::testing;

// The fixed seed gives the same bytes on each run. The state's top four bits, 0 to 15, disturb
// only the low half of i / 7, so bytes 0 to 6 all stay below 16.
std::vector<std::uint8_t> pattern(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  std::uint32_t state = 12345;
  for (std::size_t i = 0; i < size; ++i) {
    state = state * 1103515245U + 12345U;
    // Runs of similar bytes: compressible, but not trivially.
    bytes[i] = static_cast<std::uint8_t>((i / 7) ^ (state >> 28U));
  }
  return bytes;
}

struct CctxDeleter {
  void operator()(ZSTD_CCtx* context) const noexcept { ZSTD_freeCCtx(context); }
};

// A frame of `size` zero bytes, made in slices so that the zeros are never held at once; with
// `record_size` the frame names its size up front.
std::vector<std::uint8_t> zero_frame(std::uint64_t size, bool record_size, bool checksum = false,
                                     int window_log = 0) {
  const std::unique_ptr<ZSTD_CCtx, CctxDeleter> context(ZSTD_createCCtx());
  ZSTD_CCtx_setParameter(context.get(), ZSTD_c_compressionLevel, 1);
  // Zero leaves the window to the compression level; any other value asks for 2 to that power
  // bytes.
  ZSTD_CCtx_setParameter(context.get(), ZSTD_c_windowLog, window_log);
  ZSTD_CCtx_setParameter(context.get(), ZSTD_c_contentSizeFlag, record_size ? 1 : 0);
  ZSTD_CCtx_setParameter(context.get(), ZSTD_c_checksumFlag, checksum ? 1 : 0);
  // The pledge must equal the bytes fed in, or zstd reports an error when the frame ends.
  if (record_size) ZSTD_CCtx_setPledgedSrcSize(context.get(), size);
  const std::vector<std::uint8_t> zeros(1 << 20, 0);
  std::vector<std::uint8_t> frame;
  std::vector<std::uint8_t> chunk(ZSTD_CStreamOutSize());
  // The data goes in before the frame is ended, so that the encoder cannot learn its size.
  std::uint64_t left = size;
  for (bool ended = false; !ended;) {
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(left, zeros.size()));
    left -= take;
    // Ending takes a pass of its own without input: 5000 bytes make one slice and then an empty
    // one, and size 0 ends at once.
    ended = take == 0;
    const ZSTD_EndDirective mode = ended ? ZSTD_e_end : ZSTD_e_continue;
    ZSTD_inBuffer input{zeros.data(), take, 0};
    // Starts non-zero so that the ending pass, whose input is empty, still calls the encoder.
    // There, zero means the frame is fully flushed; in earlier passes the input position alone
    // ends the loop.
    std::size_t pending = 1;
    while (input.pos < input.size || (ended && pending != 0)) {
      ZSTD_outBuffer output{chunk.data(), chunk.size(), 0};
      pending = ZSTD_compressStream2(context.get(), &output, &input, mode);
      if (ZSTD_isError(pending) != 0U) throw std::runtime_error(ZSTD_getErrorName(pending));
      frame.insert(frame.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(output.pos));
    }
  }
  return frame;
}

TEST(Ktx2Zstd, DecodesFramesLargerThanTheFirstBuffer) {
  const std::vector<std::uint8_t> data = pattern(300 * 1024 + 17);
  auto decoded = zstd_decompress(w::zstd_compress(data), data.size());
  ASSERT_TRUE(decoded.has_value()) << decoded.error().debug_string();
  EXPECT_EQ(*decoded, data);

  // Without a recorded size the output grows in steps.
  const std::vector<std::uint8_t> zeros(200 * 1024 + 3, 0);
  // The cap of 1048576 lies well above the 204803 real bytes, so the result must end where the
  // frame does, not at the cap.
  auto unsized = zstd_decompress(zero_frame(zeros.size(), false), 1 << 20);
  ASSERT_TRUE(unsized.has_value()) << unsized.error().debug_string();
  EXPECT_EQ(*unsized, zeros);

  auto empty = zstd_decompress(w::zstd_compress({}), 0);
  ASSERT_TRUE(empty.has_value()) << empty.error().debug_string();
  EXPECT_TRUE(empty->empty());
}

TEST(Ktx2Zstd, CapIsExactForSizedAndUnsizedFrames) {
  const std::size_t size = 100000;
  for (const bool record : {true, false}) {
    const std::vector<std::uint8_t> frame = zero_frame(size, record);
    auto exact = zstd_decompress(frame, size);
    ASSERT_TRUE(exact.has_value()) << record << " " << exact.error().debug_string();
    EXPECT_EQ(exact->size(), size);
    auto over = zstd_decompress(frame, size - 1);
    ASSERT_FALSE(over.has_value()) << record;
    EXPECT_EQ(over.error().kind, ZstdError::Kind::TooLarge) << record;
    EXPECT_EQ(over.error().debug_string(), "TooLarge(\"the frame decodes to more than 99999 bytes\")");
  }
}

TEST(Ktx2Zstd, GibibyteOfZerosIsRefusedAtTheCap) {
  const std::uint64_t gib = std::uint64_t{1} << 30;
  for (const bool record : {true, false}) {
    const std::vector<std::uint8_t> bomb = zero_frame(gib, record);
    // 2^30 zeros in under 2^18 bytes expand more than 4096 times, so a short input says nothing
    // about its output.
    ASSERT_LT(bomb.size(), 256U * 1024U) << record;
    auto decoded = zstd_decompress(bomb, 1 << 20);
    ASSERT_FALSE(decoded.has_value()) << record;
    EXPECT_EQ(decoded.error().kind, ZstdError::Kind::TooLarge) << record;
  }
}

TEST(Ktx2Zstd, HistoryWindowIsBoundedByTheCap) {
  // A frame without a recorded size keeps the window it was made with.
  const std::vector<std::uint8_t> usual = zero_frame(100000, false, false, 23);
  auto decoded = zstd_decompress(usual, 100000);
  ASSERT_TRUE(decoded.has_value()) << decoded.error().debug_string();
  EXPECT_EQ(decoded->size(), 100000U);

  // Window log 27 is 128 MiB: refused for its window although the 100000 bytes fit the cap. With
  // the cap raised to 2^27 the same frame decodes.
  const std::vector<std::uint8_t> wide = zero_frame(100000, false, false, 27);
  auto refused = zstd_decompress(wide, 100000);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, ZstdError::Kind::Start);
  EXPECT_EQ(refused.error().message, "Frame requires too much memory for decoding");
  EXPECT_TRUE(zstd_decompress(wide, std::size_t{1} << 27).has_value());
}

TEST(Ktx2Zstd, HeaderFaultsFailToStart) {
  const std::vector<std::uint8_t> frame = w::zstd_compress(pattern(1000));
  // In order: nothing, half a magic number, a wrong magic number, and a right one with a single
  // header byte after it. The sizes differ, so the size printed on failure names the case.
  const std::vector<std::vector<std::uint8_t>> bad = {
      {}, {0x28, 0xB5}, {'K', 'T', 'X', ' ', '2', '0', 0, 0}, {frame.begin(), frame.begin() + 5}};
  for (const auto& bytes : bad) {
    auto decoded = zstd_decompress(bytes, 1 << 20);
    ASSERT_FALSE(decoded.has_value()) << bytes.size();
    EXPECT_EQ(decoded.error().kind, ZstdError::Kind::Start) << bytes.size();
    EXPECT_FALSE(decoded.error().message.empty());
    EXPECT_EQ(decoded.error().debug_string(), decoded.error().message);
  }
  EXPECT_EQ(zstd_decompress(bad[2], 16).error().message, "Unknown frame descriptor");
}

TEST(Ktx2Zstd, TruncatedAndCorruptedFramesFailToRead) {
  const std::vector<std::uint8_t> data = pattern(5000);
  const std::vector<std::uint8_t> frame = w::zstd_compress(data);
  // A frame header is at most 18 bytes: past it, a cut frame starts and fails part way.
  for (std::size_t size = 0; size < frame.size(); ++size) {
    auto decoded = zstd_decompress(std::span(frame).first(size), data.size());
    ASSERT_FALSE(decoded.has_value()) << size;
    if (size >= 18) {
      EXPECT_EQ(decoded.error().kind, ZstdError::Kind::Read) << size;
      EXPECT_TRUE(decoded.error().debug_string().starts_with("Read(\"")) << decoded.error().debug_string();
    }
  }
  // With a checksum every flipped byte past the frame's flags is found; any flip must not crash.
  const std::vector<std::uint8_t> checked = zero_frame(5000, true, true);
  for (std::size_t at = 0; at < checked.size(); ++at) {
    std::vector<std::uint8_t> bad = checked;
    bad[at] ^= 0x5AU;
    auto decoded = zstd_decompress(bad, 1 << 16);
    // Bytes 0 to 3 are the magic number and byte 4 holds the flags, the checksum flag among them.
    if (at >= 5) {
      EXPECT_FALSE(decoded.has_value()) << at;
    }
  }
  // The outcome is left open here, so the result is dropped; the cap of 65536 bounds the output.
  for (std::size_t at = 0; at < frame.size(); ++at) {
    std::vector<std::uint8_t> bad = frame;
    bad[at] ^= 0xFFU;
    (void)zstd_decompress(bad, 1 << 16);
  }
}

TEST(Ktx2Zstd, DebugFormsQuoteTheMessage) {
  EXPECT_EQ((ZstdError{ZstdError::Kind::Read, "a \"b\" \\c"}).debug_string(), "Read(\"a \\\"b\\\" \\\\c\")");
  EXPECT_EQ((ZstdError{ZstdError::Kind::Start, "Unknown frame descriptor"}).debug_string(),
            "Unknown frame descriptor");
}

}  // namespace zstd_test
