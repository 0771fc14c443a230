#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The shortest decimal digits that read back to a floating-point value, the
// base of every float text the JSON writer and error messages produce.
namespace platform::json {

struct Decimal {
  char digits[24];
  std::size_t count = 0;
  // The value is 0.d1d2...dn times 10^exponent: 10^(exponent-1) <= |v| < 10^exponent.
  int exponent = 0;
  bool negative = false;

  [[nodiscard]] std::string_view view() const noexcept { return std::string_view(digits, count); }
};

// For a finite value that is not zero.
[[nodiscard]] Decimal shortest_decimal(double value);
[[nodiscard]] Decimal shortest_decimal(float value);

// Appends the digits in positional notation, always with a point and
// without a sign: "100.0", "12.34", "0.0025".
void append_positional(std::string& out, const Decimal& decimal);

}  // namespace platform::json
