#pragma once

#include "platform/url/percent.hpp"

#include <cstdint>
#include <string>
#include <string_view>

// Byte classes and percent-encoding shared by the URL and host parsers. Text is UTF-8 throughout, so
// encoding a code point is encoding each of its bytes, and every byte at or above 0x80 is encoded.
namespace platform::url::detail {

// The sets of bytes that get percent-encoded, each a superset of the one before.
enum class EncodeSet : std::uint8_t { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

[[nodiscard]] bool in_encode_set(unsigned char c, EncodeSet set);

inline void percent_encode_byte(std::string& out, unsigned char c) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  out += '%';
  out += HEX[c >> 4];
  out += HEX[c & 0xF];
}

inline void append_encoded(std::string& out, unsigned char c, EncodeSet set) {
  if (in_encode_set(c, set)) {
    percent_encode_byte(out, c);
  } else {
    out += static_cast<char>(c);
  }
}

[[nodiscard]] inline bool is_ascii_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
[[nodiscard]] inline bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }
[[nodiscard]] inline bool is_ascii_hex(int c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
[[nodiscard]] inline char to_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
[[nodiscard]] inline int hex_value(int c) {
  if (is_ascii_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

using url::percent_decode;

// Copies `text`, replacing each ill-formed UTF-8 sequence by U+FFFD. Returns false and leaves `out`
// untouched when `text` is already well formed.
[[nodiscard]] bool repair_utf8(std::string_view text, std::string& out);

}  // namespace platform::url::detail
