#pragma once

// Small text helpers shared by the preprocessor's passes.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace shadeloom::compose::text {

// The length of the Unicode White_Space character that starts at `text[i]`, or 0 when none does.
[[nodiscard]] inline std::size_t white_space_at(std::string_view text, std::size_t i) noexcept {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
  const std::uint8_t b0 = byte(i);
  if (b0 == ' ' || (b0 >= '\t' && b0 <= '\r')) return 1;
  if (b0 < 0x80) return 0;
  if (b0 == 0xC2 && i + 1 < text.size()) {  // U+0085, U+00A0
    return byte(i + 1) == 0x85 || byte(i + 1) == 0xA0 ? 2 : 0;
  }
  if (i + 2 >= text.size()) return 0;
  const std::uint8_t b1 = byte(i + 1);
  const std::uint8_t b2 = byte(i + 2);
  if (b0 == 0xE1) return b1 == 0x9A && b2 == 0x80 ? 3 : 0;  // U+1680
  if (b0 == 0xE2 && b1 == 0x80) {                           // U+2000..200A, U+2028, U+2029, U+202F
    return (b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF ? 3 : 0;
  }
  if (b0 == 0xE2 && b1 == 0x81) return b2 == 0x9F ? 3 : 0;  // U+205F
  if (b0 == 0xE3 && b1 == 0x80) return b2 == 0x80 ? 3 : 0;  // U+3000
  return 0;
}

// The length of the White_Space character that ends `text`, or 0.
[[nodiscard]] inline std::size_t white_space_before_end(std::string_view text) noexcept {
  for (std::size_t length = 1; length <= 3 && length <= text.size(); ++length) {
    if (white_space_at(text, text.size() - length) == length) return length;
  }
  return 0;
}

// `text` without Unicode white space at either end.
[[nodiscard]] inline std::string_view trim(std::string_view text) noexcept {
  while (!text.empty()) {
    const std::size_t length = white_space_at(text, 0);
    if (length == 0) break;
    text.remove_prefix(length);
  }
  while (!text.empty()) {
    const std::size_t length = white_space_before_end(text);
    if (length == 0) break;
    text.remove_suffix(length);
  }
  return text;
}

}  // namespace shadeloom::compose::text
