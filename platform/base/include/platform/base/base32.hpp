#pragma once

// Base32 text of bytes with the upper-case alphabet A-Z, 2-7, most significant bits first and no
// padding: five bytes become eight characters, a shorter tail as few characters as hold its bits.

#include <optional>
#include <string>
#include <string_view>

namespace platform::base {

[[nodiscard]] std::string base32_encode(std::string_view bytes);

// The bytes of an unpadded upper-case base32 text, or none when the text is not one the encoder
// writes: a character outside the alphabet, a length no byte count gives (1, 3 or 6 past a multiple
// of 8), or set bits past the last whole byte.
[[nodiscard]] std::optional<std::string> base32_decode(std::string_view text);

}  // namespace platform::base
