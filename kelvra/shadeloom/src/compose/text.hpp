#pragma once

// Small text helpers shared by the preprocessor's passes and the tokenizer.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/base/utf8.hpp"

namespace shadeloom::compose::text {

struct DecodedChar {
  char32_t value;
  std::size_t length;
};

inline constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

// The character at byte `i`; a byte that does not start a well-formed sequence counts as one
// character of its own, U+FFFD, so every byte of a text lands in exactly one character.
[[nodiscard]] inline DecodedChar decode_at(std::string_view text, std::size_t i) noexcept {
  const auto lead = static_cast<unsigned char>(text[i]);
  if (lead < 0x80) return {lead, 1};
  const platform::base::Utf8Sequence seq = platform::base::read_utf8_sequence(text, i);
  if (!seq.whole) return {REPLACEMENT_CHARACTER, 1};
  char32_t c = 0;
  if (seq.taken == 2) c = lead & 0x1FU;
  if (seq.taken == 3) c = lead & 0x0FU;
  if (seq.taken == 4) c = lead & 0x07U;
  for (std::size_t k = 1; k < seq.taken; ++k)
    c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3FU);
  return {c, seq.taken};
}

// Unicode White_Space.
[[nodiscard]] constexpr bool is_white_space(char32_t c) noexcept {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The length of the Unicode White_Space character that starts at `text[i]`, or 0 when none does.
[[nodiscard]] inline std::size_t white_space_at(std::string_view text, std::size_t i) noexcept {
  const auto b0 = static_cast<std::uint8_t>(text[i]);
  if (b0 == ' ' || (b0 >= '\t' && b0 <= '\r')) return 1;
  if (b0 < 0x80) return 0;
  const DecodedChar c = decode_at(text, i);
  return is_white_space(c.value) ? c.length : 0;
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
