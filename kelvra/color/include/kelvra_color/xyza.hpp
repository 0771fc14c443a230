#pragma once

// Xyza: CIE XYZ tristimulus values scaled so that the D65 white is x 0.95047, y 1,
// z 1.08883. Black by default.

#include "kelvra_color/linear_rgba.hpp"

#include <string>

namespace kelvra_color {

// Any float is stored as given: nothing here clamps, wraps or normalises a field.
struct Xyza {
  float x = 0.0F;
  float y = 0.0F;
  float z = 0.0F;
  float alpha = 1.0F;

  // Field by field as floats: a NaN field makes a record unequal to itself; -0.0 equals +0.0.
  friend constexpr bool operator==(const Xyza& lhs, const Xyza& rhs) noexcept {
    return lhs.x == rhs.x && lhs.y == rhs.y && lhs.z == rhs.z && lhs.alpha == rhs.alpha;
  }
};

// "Xyza { x: 1.0, ... }"; the pretty form puts each field on its own line.
[[nodiscard]] std::string debug_text(const Xyza& color);
[[nodiscard]] std::string pretty_debug_text(const Xyza& color);

// The same color in linear RGB; alpha is copied unchanged.
[[nodiscard]] LinearRgba to_linear(const Xyza& color) noexcept;

}  // namespace kelvra_color
