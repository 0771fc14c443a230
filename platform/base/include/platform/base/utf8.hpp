#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Well-formedness of UTF-8 text: no stray continuation bytes, no overlong
// forms, no surrogates, nothing above U+10FFFF.
namespace platform::base {

// The sequence that starts at byte `i` of `text`: how many of its bytes are
// well formed (at least 1), and whether they make a whole code point.
struct Utf8Sequence {
  std::size_t taken;
  bool whole;
};

[[nodiscard]] Utf8Sequence read_utf8_sequence(std::string_view text, std::size_t i) noexcept;

[[nodiscard]] bool is_utf8(std::string_view text) noexcept;

// Appends the UTF-8 form of code point `c` (at most U+10FFFF) to `out`.
void append_utf8(std::string& out, char32_t c);

}  // namespace platform::base
