/*
 * Decodes padded Base64 text into bytes and turns each kind of failure into a message.
 * `base64_decode` looks characters up in a table built at compile time and joins four of them into
 * a 24-bit number that gives three bytes. The last group is handled apart, because "=" is accepted
 * only there. The first problem met ends the decode, and the bytes gathered so far are dropped.
 */
#include "platform/gltf/base64.hpp"

#include <array>

namespace platform::gltf {

std::string Base64Error::to_string() const {
  switch (kind) {
    case Kind::InvalidByte:
      return "Invalid symbol " + std::to_string(byte) + ", offset " + std::to_string(offset) + ".";
    case Kind::InvalidLength:
      return "Invalid input length.";
    case Kind::InvalidLastSymbol:
      return "Invalid last symbol " + std::to_string(byte) + ", offset " + std::to_string(offset) + ".";
    case Kind::InvalidPadding:
      break;
  }
  return "Invalid padding";
}

std::string Base64Error::debug_string() const {
  switch (kind) {
    case Kind::InvalidByte:
      // The offset comes before the byte here, the reverse of `to_string`. Both print as decimal
      // numbers, so "=" shows as 61.
      return "InvalidByte(" + std::to_string(offset) + ", " + std::to_string(byte) + ")";
    case Kind::InvalidLength:
      return "InvalidLength";
    case Kind::InvalidLastSymbol:
      return "InvalidLastSymbol(" + std::to_string(offset) + ", " + std::to_string(byte) + ")";
    case Kind::InvalidPadding:
      break;
  }
  return "InvalidPadding";
}

namespace {

// Cannot clash with a symbol, whose values run from 0 to 63.
constexpr std::uint8_t NOT_A_SYMBOL = 0xFF;

constexpr std::array<std::uint8_t, 256> make_symbol_values() {
  std::array<std::uint8_t, 256> values{};
  values.fill(NOT_A_SYMBOL);
  constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < alphabet.size(); ++i)
    values[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
  return values;
}
constexpr std::array<std::uint8_t, 256> SYMBOL_VALUES = make_symbol_values();

base::Unexpected<Base64Error> base64_failure(Base64Error::Kind kind, std::size_t offset = 0,
                                             std::uint8_t byte = 0) {
  return base::Unexpected<Base64Error>(Base64Error{kind, offset, byte});
}

}  // namespace

base::Expected<std::vector<std::uint8_t>, Base64Error> base64_decode(std::string_view text) {
  // Tested before any character, so five bad characters give InvalidLength and not InvalidByte.
  if (text.size() % 4 != 0) return base64_failure(Base64Error::Kind::InvalidLength);
  std::vector<std::uint8_t> out;
  // Also keeps the subtraction below from wrapping around.
  if (text.empty()) return out;
  const std::size_t last = text.size() - 4;  // offset of the group that may carry padding
  out.reserve(text.size() / 4 * 3);
  const auto at = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };

  for (std::size_t group = 0; group < last; group += 4) {
    std::uint32_t bits = 0;
    for (std::size_t i = group; i < group + 4; ++i) {
      const std::uint8_t value = SYMBOL_VALUES[at(i)];
      // A "=" before the last group ends here too: "TQ==TWFu" fails at offset 2.
      if (value == NOT_A_SYMBOL) return base64_failure(Base64Error::Kind::InvalidByte, i, at(i));
      bits = (bits << 6) | value;
    }
    // "TWFu" has the values 19, 22, 5 and 46, so `bits` is 0x4D616E and the bytes are 4D, 61 and
    // 6E.
    out.push_back(static_cast<std::uint8_t>(bits >> 16));
    out.push_back(static_cast<std::uint8_t>(bits >> 8));
    out.push_back(static_cast<std::uint8_t>(bits));
  }

  // The last group: two to four symbols, then "=" up to four characters.
  std::size_t symbols = 0;
  while (symbols < 4 && at(last + symbols) != '=') {
    const std::uint8_t byte = at(last + symbols);
    if (SYMBOL_VALUES[byte] == NOT_A_SYMBOL)
      return base64_failure(Base64Error::Kind::InvalidByte, last + symbols, byte);
    ++symbols;
  }
  // The rest is still scanned after the first "=", so a bad byte is reported ahead of bad padding:
  // "TQ=*" is InvalidByte at offset 3, "TQ=A" is InvalidPadding.
  for (std::size_t i = last + symbols; i < text.size(); ++i) {
    if (at(i) != '=') {
      if (SYMBOL_VALUES[at(i)] == NOT_A_SYMBOL)
        return base64_failure(Base64Error::Kind::InvalidByte, i, at(i));
      return base64_failure(Base64Error::Kind::InvalidPadding);  // a symbol after "="
    }
  }
  if (symbols < 2) return base64_failure(Base64Error::Kind::InvalidPadding);  // more than two "="
  std::uint32_t bits = 0;
  // Absent symbols count as zero, which keeps the shifts below the same for each length: "TQ=="
  // gives 0x4D0000.
  for (std::size_t i = 0; i < 4; ++i) bits = (bits << 6) | (i < symbols ? SYMBOL_VALUES[at(last + i)] : 0U);
  // The bits of the last symbol past the decoded bytes must be zero: 4 of them with one byte, 2
  // with two.
  const std::uint32_t unused = symbols == 2 ? 0xFFFFU : symbols == 3 ? 0xFFU : 0U;
  // "TR==" gives 0x4D1000, whose low 16 bits are not zero, so it fails at offset 1. Without this
  // test it would decode to the same byte as "TQ==".
  if ((bits & unused) != 0) {
    const std::size_t offset = last + symbols - 1;
    return base64_failure(Base64Error::Kind::InvalidLastSymbol, offset, at(offset));
  }
  out.push_back(static_cast<std::uint8_t>(bits >> 16));
  if (symbols >= 3) out.push_back(static_cast<std::uint8_t>(bits >> 8));
  if (symbols == 4) out.push_back(static_cast<std::uint8_t>(bits));
  return out;
}

}  // namespace platform::gltf
