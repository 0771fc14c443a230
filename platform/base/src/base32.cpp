/*
 * Turns bytes into base32 text and back through a bit buffer, eight bits at the byte end and five
 * at the text end. The text has no '=' padding, and decoding takes just the spelling the encoder
 * gives, with none for any other text.
 */
#include "platform/base/base32.hpp"

#include <cstdint>

namespace platform::base {

namespace {

constexpr std::string_view ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

int symbol_value(char c) noexcept {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= '2' && c <= '7') return c - '2' + 26;
  return -1;
}

}  // namespace

std::string base32_encode(std::string_view bytes) {
  std::string text;
  text.reserve((bytes.size() * 8 + 4) / 5);
  std::uint32_t buffer = 0;
  int bits = 0;
  for (const char byte : bytes) {
    buffer = (buffer << 8) | static_cast<std::uint8_t>(byte);
    bits += 8;
    while (bits >= 5) {
      bits -= 5;
      text.push_back(ALPHABET[(buffer >> bits) & 31U]);
    }
  }
  // The 1 to 4 bits left move to the top of a last symbol: "f" (0x66) gives 12, 'M', then 110
  // becomes 11000, 24, 'Y'.
  if (bits > 0) text.push_back(ALPHABET[(buffer << (5 - bits)) & 31U]);
  return text;
}

std::optional<std::string> base32_decode(std::string_view text) {
  // With 1, 3 or 6 characters over, the last one completes no byte, so the encoder makes no such
  // length.
  switch (text.size() % 8) {
    case 1:
    case 3:
    case 6:
      return std::nullopt;
    default:
      break;
  }
  std::string bytes;
  bytes.reserve(text.size() * 5 / 8);
  std::uint32_t buffer = 0;
  int bits = 0;
  for (const char c : text) {
    const int value = symbol_value(c);
    if (value < 0) return std::nullopt;
    buffer = (buffer << 5) | static_cast<std::uint32_t>(value);
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<char>((buffer >> bits) & 0xFFU));
    }
  }
  // The encoder pads the last character with zero bits.
  if ((buffer & ((1U << bits) - 1U)) != 0) return std::nullopt;
  return bytes;
}

}  // namespace platform::base
