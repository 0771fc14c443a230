#pragma once

// How far back the copies of a zlib stream reach, found by walking its codes without inflating.

#include <cstdint>
#include <span>

namespace platform::image::detail {

enum class CopyReach : std::uint8_t {
  Within,  // every copy walked stays inside the window the header names
  TooFar,  // a copy reaches past the window, or before the start of the data
  Unread,  // the walk stopped at damage (a bad header, code or block, or the data ran out)
};

// Walks the zlib stream held in `pieces` (read one after another as one stream) until it has
// produced `limit` bytes or its last block ends. Nothing is allocated and every step consumes
// input, so the walk is bounded by the stream's length. `Unread` says nothing about the copies
// seen so far: the inflate run after it meets the same damage and reports it.
[[nodiscard]] CopyReach zlib_copy_reach(std::span<const std::span<const std::uint8_t>> pieces, std::uint64_t limit);

}  // namespace platform::image::detail
