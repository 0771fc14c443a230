#pragma once

#include <cstdint>
#include <string_view>

// A JSON number as read: its kind, its value and, from the reader, its text.
namespace platform::json {

enum class NumberKind : std::uint8_t {
  Unsigned,  // no sign, fraction or exponent, and fits 64 bits
  Negative,  // a minus sign, no fraction or exponent, and fits a signed 64 bits
  Float,     // a fraction or an exponent, or an integer too large for the above
};

struct Number {
  NumberKind kind = NumberKind::Unsigned;
  // Exactly as written: a view into the reader's input, valid while that input
  // lives. Empty for a number taken from a Value, which keeps only the value.
  std::string_view text;
  std::uint64_t u = 0;  // kind Unsigned
  std::int64_t i = 0;   // kind Negative
  double d = 0.0;       // every kind: the nearest double

  friend bool operator==(const Number&, const Number&) = default;
};

}  // namespace platform::json
