/*
 * Converts UUIDs between 16 bytes and text. Parsing picks the form by length alone, strips any
 * braces or URN prefix, and hands the digits to one shared loop; writing gives the lowercase
 * hyphenated form.
 */
#include <platform/base/uuid.hpp>

namespace platform::base {

namespace {

constexpr char HEX[] = "0123456789abcdef";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Positions in the text, while the writer below counts bytes: its hyphens before bytes 4, 6, 8 and
// 10 land at these same places.
bool is_hyphen_position(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

constexpr std::string_view URN_PREFIX = "urn:uuid:";
constexpr std::size_t SIMPLE_LENGTH = 32;
constexpr std::size_t HYPHENATED_LENGTH = 36;

// 32 hexadecimal digits, or 36 characters with the hyphens of the 8-4-4-4-12
// grouping; `text` must have the length that `hyphenated` implies.
std::optional<Uuid> parse_digits(std::string_view text, bool hyphenated) {
  Uuid out;
  // Counts digits only, so hyphens do not shift the byte being filled.
  std::size_t nibble = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (hyphenated && is_hyphen_position(i)) {
      if (text[i] != '-') return std::nullopt;
      continue;
    }
    const int v = hex_value(text[i]);
    if (v < 0) return std::nullopt;
    auto& byte = out.bytes[nibble / 2];
    // The first digit sets the high half and the second is added to it: "a7" gives A0, then A7.
    byte = static_cast<std::uint8_t>(nibble % 2 == 0 ? v << 4 : byte | v);
    ++nibble;
  }
  return out;
}

}  // namespace

std::string Uuid::hyphenated() const {
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(HEX[bytes[i] >> 4]);
    out.push_back(HEX[bytes[i] & 0xF]);
  }
  return out;
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
  switch (text.size()) {
    case SIMPLE_LENGTH:
      return parse_digits(text, false);
    case HYPHENATED_LENGTH:
      return parse_digits(text, true);
    // The hyphenated form inside braces, 38 characters.
    case HYPHENATED_LENGTH + 2:
      if (text.front() != '{' || text.back() != '}') return std::nullopt;
      return parse_digits(text.substr(1, HYPHENATED_LENGTH), true);
    case URN_PREFIX.size() + HYPHENATED_LENGTH:
      // The prefix must match in lowercase, although the digits may be in either case.
      if (!text.starts_with(URN_PREFIX)) return std::nullopt;
      return parse_digits(text.substr(URN_PREFIX.size()), true);
    default:
      return std::nullopt;
  }
}

}  // namespace platform::base
