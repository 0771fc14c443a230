#include "platform/json/decimal.hpp"

#include <charconv>
#include <string_view>

namespace platform::json {

namespace {

template <class F>
Decimal shortest(F value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  // text is "[-]d[.ddd]e(+|-)xx"
  const std::size_t e_at = text.find('e');
  Decimal decimal;
  for (const char c : text.substr(0, e_at)) {
    if (c == '-') {
      decimal.negative = true;
    } else if (c != '.') {
      decimal.digits[decimal.count++] = c;
    }
  }
  int exponent = 0;
  const char* first = text.data() + e_at + (text[e_at + 1] == '+' ? 2 : 1);
  std::from_chars(first, text.data() + text.size(), exponent);
  decimal.exponent = exponent + 1;
  return decimal;
}

}  // namespace

Decimal shortest_decimal(double value) { return shortest(value); }
Decimal shortest_decimal(float value) { return shortest(value); }

void append_positional(std::string& out, const Decimal& decimal) {
  const std::string_view digits = decimal.view();
  const int n = static_cast<int>(digits.size());
  const int e = decimal.exponent;  // digits before the point
  if (e >= n) {
    out += digits;
    out.append(static_cast<std::size_t>(e - n), '0');
    out += ".0";
  } else if (e > 0) {
    out += digits.substr(0, static_cast<std::size_t>(e));
    out.push_back('.');
    out += digits.substr(static_cast<std::size_t>(e));
  } else {
    out += "0.";
    out.append(static_cast<std::size_t>(-e), '0');
    out += digits;
  }
}

}  // namespace platform::json
