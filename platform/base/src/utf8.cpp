/*
 * Checks UTF-8 one sequence at a time and encodes single code points. The reader reports how many
 * bytes it took and whether they form a whole sequence; is_utf8 steps through a text by that count
 * and stops at the first broken one.
 */
#include "platform/base/utf8.hpp"

namespace platform::base {

// The index must lie inside the text, since the first byte is read before any length check.
Utf8Sequence read_utf8_sequence(std::string_view text, std::size_t i) noexcept {
  const auto b0 = static_cast<unsigned char>(text[i]);
  if (b0 < 0x80) return {1, true};
  std::size_t length = 0;
  unsigned char low = 0x80;  // range of the second byte
  unsigned char high = 0xBF;
  // C0 and C1 could only begin overlong forms of ASCII, so they fall through to the last branch,
  // like stray continuation bytes.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    // Narrowing the second byte rules out overlong forms after E0 and F0, and values above
    // U+10FFFF after F4.
    if (b0 == 0xE0) low = 0xA0;
    if (b0 == 0xED) high = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;
  } else {
    return {1, false};
  }
  std::size_t k = 1;
  for (; k < length && i + k < text.size(); ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xBF)) break;
  }
  // For a broken sequence this counts the bytes that were still valid: E2 82 followed by a letter
  // gives 2 and false, so the letter is left for the next read.
  return {k, k == length};
}

bool is_utf8(std::string_view text) noexcept {
  std::size_t i = 0;
  while (i < text.size()) {
    const Utf8Sequence sequence = read_utf8_sequence(text, i);
    if (!sequence.whole) return false;
    i += sequence.taken;
  }
  return true;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace platform::base
