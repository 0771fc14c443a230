#pragma once

// An inflate that holds every copy of a zlib stream to the window its header names.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace platform::image::detail {

enum class WindowInflate : std::uint8_t {
  Done,     // `out` filled exactly, the stream ended there and its Adler-32 is right
  TooFar,   // a copy reaches past the window, or before the start of the data
  Damaged,  // a bad header, code or block, a wrong Adler-32, or the data ran out
  TooLong,  // the stream holds more than `size` bytes
  Short,    // the stream ended, whole, before `size` bytes
  More,     // (WindowInflater only) the buffer is full and the stream goes on
};

// Inflates the zlib stream held in `pieces` (read one after another as one stream) into `out`,
// which takes `size` bytes. Nothing is allocated; every step consumes input or fills output, so
// the work is bounded by the stream's length and `size`. Bytes after the stream's end are ignored.
[[nodiscard]] WindowInflate inflate_within_window(std::span<const std::span<const std::uint8_t>> pieces,
                                                  std::uint8_t* out, std::size_t size);

// The same inflate a buffer at a time, for a reader that takes the data in order and need not
// hold it whole: each `run` fills a buffer that starts with the last bytes the stream gave, as
// many as the window holds (or all of them), so that copies reach them there.
class WindowInflater {
 public:
  // The buffers `run` takes hold at least the window and this much more.
  static constexpr std::size_t MIN_ROOM = 4096;

  // A stream of `pieces` that must give no more than `limit` bytes.
  WindowInflater(std::span<const std::span<const std::uint8_t>> pieces, std::size_t limit);
  WindowInflater(const WindowInflater&) = delete;
  WindowInflater& operator=(const WindowInflater&) = delete;
  ~WindowInflater();

  // The window the stream's header names (0 before the first `run` has read it, or when the
  // header is damaged).
  [[nodiscard]] std::size_t window() const;

  // Goes on inflating into `out[kept, size)`; `out[0, kept)` holds the last `kept` bytes given,
  // at least `window()` of them or all of them. `size - kept` is at least `MIN_ROOM`. Returns
  // `More` when the buffer is full and the stream goes on, `Done` when the stream ended with its
  // Adler-32 right (having given `limit` bytes or fewer), or what went wrong (`TooLong` once the
  // stream gives more than `limit`). `end()` is then the end of what the call gave.
  [[nodiscard]] WindowInflate run(std::uint8_t* out, std::size_t size, std::size_t kept);
  [[nodiscard]] std::size_t end() const;

  struct State;

 private:
  std::unique_ptr<State> state_;  // the bit reader, the block being read and its code tables
};

}  // namespace platform::image::detail
