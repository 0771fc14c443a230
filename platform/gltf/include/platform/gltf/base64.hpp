#pragma once

#include "platform/base/expected.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The strict base64 decoder of data URIs: the standard alphabet ("A"-"Z", "a"-"z", "0"-"9", "+",
// "/"), "=" padding required to complete the last group of four, and the bits of the last symbol
// that carry no data required to be zero. Anything else (white space and line breaks included) is
// an error; the result is exactly the decoded bytes.
namespace platform::gltf {

struct Base64Error {
  enum class Kind : std::uint8_t {
    InvalidByte,        // a byte outside the alphabet at `offset` (`byte`), "=" before the end included
    InvalidLength,      // a length that is not a multiple of four
    InvalidLastSymbol,  // the last symbol before the padding at `offset` carries bits that must be zero
    InvalidPadding,     // more than two "=", or "=" followed by a symbol
  };
  Kind kind = Kind::InvalidLength;
  std::size_t offset = 0;
  std::uint8_t byte = 0;

  // "Invalid symbol 33, offset 4.", "Invalid input length.", "Invalid last symbol 66, offset 3.",
  // "Invalid padding".
  [[nodiscard]] std::string to_string() const;
  // "InvalidByte(4, 33)", "InvalidLength", "InvalidLastSymbol(3, 66)", "InvalidPadding".
  [[nodiscard]] std::string debug_string() const;

  friend bool operator==(const Base64Error&, const Base64Error&) = default;
};

[[nodiscard]] base::Expected<std::vector<std::uint8_t>, Base64Error> base64_decode(std::string_view text);

}  // namespace platform::gltf
