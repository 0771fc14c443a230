#pragma once

// An inflate that holds every copy of a zlib stream to the window its header names.

#include <cstdint>
#include <span>

namespace platform::image::detail {

enum class WindowInflate : std::uint8_t {
  Done,     // `out` filled exactly, the stream ended there and its Adler-32 is right
  TooFar,   // a copy reaches past the window, or before the start of the data
  Damaged,  // a bad header, code or block, a wrong Adler-32, or the data ran out
  TooLong,  // the stream holds more than `size` bytes
  Short,    // the stream ended, whole, before `size` bytes
};

// Inflates the zlib stream held in `pieces` (read one after another as one stream) into `out`,
// which takes `size` bytes. Nothing is allocated; every step consumes input or fills output, so
// the work is bounded by the stream's length and `size`. Bytes after the stream's end are ignored.
[[nodiscard]] WindowInflate inflate_within_window(std::span<const std::span<const std::uint8_t>> pieces,
                                                  std::uint8_t* out, std::size_t size);

}  // namespace platform::image::detail
