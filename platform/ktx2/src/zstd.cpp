#include "platform/ktx2/ktx2.hpp"

#define ZSTD_STATIC_LINKING_ONLY  // the frame header reader
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <memory>

namespace platform::ktx2 {

namespace {

using platform::base::Unexpected;

// Output grows from this many bytes, doubling up to the cap.
constexpr std::size_t FIRST_OUTPUT_BYTES = 64 * 1024;
// The decoder's history window may exceed a small cap (a frame need not shrink its window to its
// content, and encoders at their usual levels use up to 2^23 bytes), but never past the larger of
// 2^23 and the cap, nor past the decoder's default.
constexpr unsigned MIN_WINDOW_LOG = 23;
constexpr unsigned MAX_WINDOW_LOG = 27;

struct DctxDeleter {
  void operator()(ZSTD_DCtx* context) const noexcept { ZSTD_freeDCtx(context); }
};

ZstdError error(ZstdError::Kind kind, std::string message) { return ZstdError{kind, std::move(message)}; }

unsigned window_log_for(std::size_t max_output) noexcept {
  unsigned log = MIN_WINDOW_LOG;
  while (log < MAX_WINDOW_LOG && (std::size_t{1} << log) < max_output) ++log;
  return log;
}

// A window over the limit is a fault of the frame header, found by the first decoding call.
ZstdError decode_error(std::size_t result) {
  const bool header = ZSTD_getErrorCode(result) == ZSTD_error_frameParameter_windowTooLarge;
  return error(header ? ZstdError::Kind::Start : ZstdError::Kind::Read, ZSTD_getErrorName(result));
}

std::string too_large(std::size_t max_output) {
  return "the frame decodes to more than " + std::to_string(max_output) + " bytes";
}

}  // namespace

std::string ZstdError::debug_string() const {
  if (kind == Kind::Start) return message;
  std::string out = kind == Kind::Read ? "Read(\"" : "TooLarge(\"";
  for (const char c : message) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += "\")";
  return out;
}

platform::base::Expected<std::vector<std::uint8_t>, ZstdError> zstd_decompress(
    std::span<const std::uint8_t> frame, std::size_t max_output) {
  ZSTD_frameHeader header{};
  const std::size_t header_result = ZSTD_getFrameHeader(&header, frame.data(), frame.size());
  if (ZSTD_isError(header_result) != 0U)
    return Unexpected(error(ZstdError::Kind::Start, ZSTD_getErrorName(header_result)));
  if (header_result != 0) {
    // The bytes end inside the frame header.
    return Unexpected(error(ZstdError::Kind::Start, ZSTD_getErrorString(ZSTD_error_srcSize_wrong)));
  }
  // A frame that names its size is refused before anything is decoded when that size is over the
  // cap; one that decodes to less than it names is corrupt and fails while reading.
  if (header.frameType == ZSTD_frame && header.frameContentSize != ZSTD_CONTENTSIZE_UNKNOWN &&
      header.frameContentSize > max_output) {
    return Unexpected(error(ZstdError::Kind::TooLarge, too_large(max_output)));
  }

  const std::unique_ptr<ZSTD_DCtx, DctxDeleter> context(ZSTD_createDCtx());
  if (!context)
    return Unexpected(error(ZstdError::Kind::Start, ZSTD_getErrorString(ZSTD_error_memory_allocation)));
  const std::size_t set = ZSTD_DCtx_setParameter(context.get(), ZSTD_d_windowLogMax,
                                                 static_cast<int>(window_log_for(max_output)));
  if (ZSTD_isError(set) != 0U) return Unexpected(error(ZstdError::Kind::Start, ZSTD_getErrorName(set)));

  std::vector<std::uint8_t> out;
  std::size_t produced = 0;
  std::size_t first = FIRST_OUTPUT_BYTES;
  if (header.frameType == ZSTD_frame && header.frameContentSize != ZSTD_CONTENTSIZE_UNKNOWN) {
    first = static_cast<std::size_t>(header.frameContentSize);
  }
  ZSTD_inBuffer input{frame.data(), frame.size(), 0};
  std::size_t remaining_hint = 1;  // non-zero while a frame is under way
  for (;;) {
    if (produced == out.size()) {
      if (out.size() >= max_output) {
        // The cap is reached: one more byte of output means the frame is too large.
        if (remaining_hint == 0 && input.pos == input.size) break;
        std::uint8_t probe = 0;
        ZSTD_outBuffer probe_output{&probe, 1, 0};
        const std::size_t result = ZSTD_decompressStream(context.get(), &probe_output, &input);
        if (ZSTD_isError(result) != 0U) return Unexpected(decode_error(result));
        if (probe_output.pos != 0) return Unexpected(error(ZstdError::Kind::TooLarge, too_large(max_output)));
        remaining_hint = result;
        if (result == 0 && input.pos == input.size) break;
        if (input.pos == input.size) {
          return Unexpected(error(ZstdError::Kind::Read, ZSTD_getErrorString(ZSTD_error_srcSize_wrong)));
        }
        continue;
      }
      const std::size_t grown = out.empty() ? first : out.size() * 2;
      out.resize(std::clamp<std::size_t>(grown, 1, max_output));
    }
    ZSTD_outBuffer output{out.data(), out.size(), produced};
    const std::size_t result = ZSTD_decompressStream(context.get(), &output, &input);
    produced = output.pos;
    if (ZSTD_isError(result) != 0U) return Unexpected(decode_error(result));
    remaining_hint = result;
    if (input.pos == input.size) {
      if (result == 0) break;  // the last frame is complete
      if (output.pos < output.size) {
        // The decoder had room to write and nothing left to read: the frame is cut off.
        return Unexpected(error(ZstdError::Kind::Read, ZSTD_getErrorString(ZSTD_error_srcSize_wrong)));
      }
    }
  }
  out.resize(produced);
  return out;
}

}  // namespace platform::ktx2
