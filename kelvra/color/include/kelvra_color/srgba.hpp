#pragma once

// Srgba: RGB with the sRGB transfer encoding applied (nominal range 0 to 1). White by default.

#include "kelvra_color/linear_rgba.hpp"

#include <string>

namespace kelvra_color {

// Any float is stored as given: nothing here clamps, wraps or normalises a field.
struct Srgba {
  float red = 1.0F;
  float green = 1.0F;
  float blue = 1.0F;
  float alpha = 1.0F;

  // Field by field as floats: a NaN field makes a record unequal to itself; -0.0 equals +0.0.
  friend constexpr bool operator==(const Srgba& lhs, const Srgba& rhs) noexcept {
    return lhs.red == rhs.red && lhs.green == rhs.green && lhs.blue == rhs.blue && lhs.alpha == rhs.alpha;
  }
};

// "Srgba { red: 1.0, ... }"; the pretty form puts each field on its own line.
[[nodiscard]] std::string debug_text(const Srgba& color);
[[nodiscard]] std::string pretty_debug_text(const Srgba& color);

// The same color in linear RGB; alpha is copied unchanged.
[[nodiscard]] LinearRgba to_linear(const Srgba& color) noexcept;

}  // namespace kelvra_color
