/*
 * Supplies a vectored write that falls back to the plain write, and the error for a buffer that
 * could not be written whole.
 */
#include "kelvra_asset/io/writer.hpp"

namespace kelvra_asset::io {

kelvra_tasks::Poll<IoResult<std::size_t>> Writer::poll_write_vectored(
    kelvra_tasks::Context& cx, std::span<const std::span<const std::uint8_t>> buffers) {
  // For lengths 0, 5 and 3 only the 5-byte buffer is offered.
  for (const auto& buffer : buffers) {
    if (!buffer.empty()) return poll_write(cx, buffer);
  }
  return poll_write(cx, std::span<const std::uint8_t>());
}

IoError write_zero_error() { return IoError(IoErrorKind::WriteZero, "failed to write whole buffer"); }

}  // namespace kelvra_asset::io
