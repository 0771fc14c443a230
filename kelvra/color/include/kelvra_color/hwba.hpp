#pragma once

// Hwba: Hue in degrees; whiteness and blackness as fractions 0 to 1. Black by default.

#include "kelvra_color/linear_rgba.hpp"

#include <string>

namespace kelvra_color {

// Any float is stored as given: nothing here clamps, wraps or normalises a field.
struct Hwba {
  float hue = 0.0F;
  float whiteness = 0.0F;
  float blackness = 1.0F;
  float alpha = 1.0F;

  // Field by field as floats: a NaN field makes a record unequal to itself; -0.0 equals +0.0.
  friend constexpr bool operator==(const Hwba& lhs, const Hwba& rhs) noexcept {
    return lhs.hue == rhs.hue && lhs.whiteness == rhs.whiteness && lhs.blackness == rhs.blackness &&
           lhs.alpha == rhs.alpha;
  }
};

// "Hwba { hue: 1.0, ... }"; the pretty form puts each field on its own line.
[[nodiscard]] std::string debug_text(const Hwba& color);
[[nodiscard]] std::string pretty_debug_text(const Hwba& color);

// The same color in linear RGB; alpha is copied unchanged.
[[nodiscard]] LinearRgba to_linear(const Hwba& color) noexcept;

}  // namespace kelvra_color
