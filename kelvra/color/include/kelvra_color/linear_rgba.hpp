#pragma once

// LinearRgba: Linear-light RGB with the sRGB primaries and the D65 white (nominal range 0 to 1). White by
// default.

#include <string>

namespace kelvra_color {

// Any float is stored as given: nothing here clamps, wraps or normalises a field.
struct LinearRgba {
  float red = 1.0F;
  float green = 1.0F;
  float blue = 1.0F;
  float alpha = 1.0F;

  // Field by field as floats: a NaN field makes a record unequal to itself; -0.0 equals +0.0.
  friend constexpr bool operator==(const LinearRgba& lhs, const LinearRgba& rhs) noexcept {
    return lhs.red == rhs.red && lhs.green == rhs.green && lhs.blue == rhs.blue && lhs.alpha == rhs.alpha;
  }
};

// "LinearRgba { red: 1.0, ... }"; the pretty form puts each field on its own line.
[[nodiscard]] std::string debug_text(const LinearRgba& color);
[[nodiscard]] std::string pretty_debug_text(const LinearRgba& color);

// The record itself, bit for bit.
[[nodiscard]] constexpr LinearRgba to_linear(const LinearRgba& color) noexcept { return color; }

}  // namespace kelvra_color
