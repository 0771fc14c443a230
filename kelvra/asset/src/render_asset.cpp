/*
 * Converts RenderAssetUsages between its 8-bit value and a text of flags joined by `|`. Writing
 * takes the named flags out of the bits one by one and puts what is left in a single hex piece.
 * Parsing splits at each bar, trims the pieces and unites their bits, so it accepts whatever
 * append_to writes, the empty text included. Both directions and from_name use the same table of
 * names, so a flag added there is written and read alike. The white-space helpers work on UTF-8
 * bytes, without decoding.
 */
#include "kelvra_asset/render_asset.hpp"

#include <array>

namespace kelvra_asset {

namespace render_asset_text {

struct NamedFlag {
  std::string_view name;
  RenderAssetUsages::Bits bits;
};

// The named flags in the order the text form writes them.
constexpr std::array<NamedFlag, 2> NAMED_FLAGS = {{{"MAIN_WORLD", 1}, {"RENDER_WORLD", 2}}};

// The length of the UTF-8 white-space character (Unicode White_Space) that
// starts at `at`, or 0.
std::size_t space_at(std::string_view text, std::size_t at) {
  // Reads relative to `at`. Since byte(0) is read unconditionally, `at` must be less than
  // text.size(); trim keeps to that.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const std::size_t left = text.size() - at;
  const unsigned char first = byte(0);
  if (first == ' ' || (first >= 0x09 && first <= 0x0D)) return 1;
  if (first == 0xC2 && left >= 2 && (byte(1) == 0x85 || byte(1) == 0xA0)) return 2;
  // The remaining cases are all three bytes long, so this check guards the reads of byte(1) and
  // byte(2).
  if (left < 3) return 0;
  const unsigned char second = byte(1);
  const unsigned char third = byte(2);
  if (first == 0xE1 && second == 0x9A && third == 0x80) return 3;  // U+1680
  if (first == 0xE2 && second == 0x80) {
    // U+2000..U+200A, U+2028, U+2029, U+202F
    if ((third >= 0x80 && third <= 0x8A) || third == 0xA8 || third == 0xA9 || third == 0xAF) return 3;
  }
  if (first == 0xE2 && second == 0x81 && third == 0x9F) return 3;  // U+205F
  if (first == 0xE3 && second == 0x80 && third == 0x80) return 3;  // U+3000
  return 0;
}

// The length of the white-space character that ends just before `end`, or 0.
std::size_t space_before(std::string_view text, std::size_t end) {
  // Tries lengths 1 to 3 and demands that the character found fills the whole gap to `end`. For
  // the bytes C2 A0, length 1 sees only A0 and fails, then length 2 matches.
  for (std::size_t length = 1; length <= 3 && length <= end; ++length) {
    if (space_at(text, end - length) == length) return length;
  }
  return 0;
}

// `text` without white space at either end.
std::string_view trim(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t length = space_at(text, begin);
    if (length == 0) break;
    begin += length;
  }
  std::size_t end = text.size();
  // Stopping at `begin` keeps the two ends from crossing; a text of white space only is used up by
  // the first loop and gives an empty view.
  while (end > begin) {
    const std::size_t length = space_before(text, end);
    if (length == 0) break;
    end -= length;
  }
  return text.substr(begin, end - begin);
}

// An unsigned 8-bit number in base 16: digits of either case after one
// optional '+'; none without digits, with any other character or above 255.
std::optional<RenderAssetUsages::Bits> parse_hex_u8(std::string_view digits) {
  // Only one sign is taken off, so "+f" gives 15 while "++f" fails at the second '+'.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  unsigned value = 0;
  for (const char c : digits) {
    unsigned digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a') + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A') + 10;
    } else {
      return std::nullopt;
    }
    value = value * 16 + digit;
    // Checking after each digit keeps `value` small, so a long text cannot overflow it. "100" goes
    // 1, 16, 256 and fails; "00ff" passes, as leading zeros add nothing.
    if (value > 0xFF) return std::nullopt;
  }
  return static_cast<RenderAssetUsages::Bits>(value);
}

}  // namespace render_asset_text

std::string ParseRenderAssetUsagesError::message() const {
  switch (kind_) {
    case Kind::EmptyFlag:
      return "encountered empty flag";
    case Kind::InvalidNamedFlag:
      return "unrecognized named flag `" + got_ + "`";
    case Kind::InvalidHexFlag:
      return "invalid hex flag `" + got_ + "`";
  }
  // Reached only if kind_ holds a value outside the enumerators.
  return "encountered empty flag";
}

std::optional<RenderAssetUsages> RenderAssetUsages::from_name(std::string_view name) noexcept {
  for (const render_asset_text::NamedFlag& flag : render_asset_text::NAMED_FLAGS) {
    // The match is exact and case-sensitive; trimming is up to the caller.
    if (flag.name == name) return from_bits_retain(flag.bits);
  }
  return std::nullopt;
}

void RenderAssetUsages::append_to(std::string& out) const {
  static constexpr std::string_view HEX_DIGITS = "0123456789abcdef";
  bool first = true;
  Bits remaining = bits_;
  for (const render_asset_text::NamedFlag& flag : render_asset_text::NAMED_FLAGS) {
    // A flag is written only when all its bits are still present. For 7 the loop writes
    // "MAIN_WORLD | RENDER_WORLD" and leaves 4, which is added as " | 0x4".
    if ((remaining & flag.bits) != flag.bits) continue;
    if (!first) out += " | ";
    first = false;
    out += flag.name;
    remaining = static_cast<Bits>(remaining & ~flag.bits);
  }
  // Zero therefore appends nothing, which parse reads back as the empty set.
  if (remaining == 0) return;
  if (!first) out += " | ";
  out += "0x";
  // The high digit is left out when it is zero: 4 gives "0x4" and 0xf0 gives "0xf0".
  if (remaining >= 0x10) out += HEX_DIGITS[remaining >> 4];
  out += HEX_DIGITS[remaining & 0xF];
}

std::string RenderAssetUsages::to_string() const {
  std::string out;
  append_to(out);
  return out;
}

std::string RenderAssetUsages::debug_string() const {
  std::string out = "RenderAssetUsages(";
  // append_to would leave the parentheses empty for zero, so the debug form spells it out.
  if (bits_ == 0) {
    out += "0x0";
  } else {
    append_to(out);
  }
  out += ")";
  return out;
}

platform::base::Expected<RenderAssetUsages, ParseRenderAssetUsagesError> RenderAssetUsages::parse(
    std::string_view text) {
  using platform::base::Unexpected;
  RenderAssetUsages out = empty();
  // Blank text is the empty set and must be handled before the loop, where an empty piece is an
  // error.
  if (render_asset_text::trim(text).empty()) return out;
  std::size_t begin = 0;
  while (true) {
    const std::size_t bar = text.find('|', begin);
    const std::size_t end = bar == std::string_view::npos ? text.size() : bar;
    const std::string_view piece = render_asset_text::trim(text.substr(begin, end - begin));
    // Catches a bar at either end and two bars in a row. After a final bar `begin` equals
    // text.size(), which substr still allows, and the piece is empty.
    if (piece.empty()) return Unexpected(ParseRenderAssetUsagesError::empty_flag());
    // Only a lowercase "0x" marks a hex piece; "0X4" is looked up as a name and fails. The error
    // holds the digits without the prefix.
    if (piece.starts_with("0x")) {
      const std::string_view digits = piece.substr(2);
      const std::optional<Bits> bits = render_asset_text::parse_hex_u8(digits);
      if (!bits) return Unexpected(ParseRenderAssetUsagesError::invalid_hex_flag(digits));
      // Pieces are united, so repeats do no harm and bits without a name are kept: "MAIN_WORLD |
      // 0x4" gives 5.
      out.insert(from_bits_retain(*bits));
    } else {
      const std::optional<RenderAssetUsages> flag = from_name(piece);
      if (!flag) return Unexpected(ParseRenderAssetUsagesError::invalid_named_flag(piece));
      out.insert(*flag);
    }
    if (bar == std::string_view::npos) return out;
    begin = bar + 1;
  }
}

}  // namespace kelvra_asset
