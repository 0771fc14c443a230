#pragma once

// Hsva: Hue in degrees; saturation and value as fractions 0 to 1. White by default.

#include "kelvra_color/linear_rgba.hpp"

#include <string>

namespace kelvra_color {

// Any float is stored as given: nothing here clamps, wraps or normalises a field.
struct Hsva {
  float hue = 0.0F;
  float saturation = 0.0F;
  float value = 1.0F;
  float alpha = 1.0F;

  // Field by field as floats: a NaN field makes a record unequal to itself; -0.0 equals +0.0.
  friend constexpr bool operator==(const Hsva& lhs, const Hsva& rhs) noexcept {
    return lhs.hue == rhs.hue && lhs.saturation == rhs.saturation && lhs.value == rhs.value &&
           lhs.alpha == rhs.alpha;
  }
};

// "Hsva { hue: 1.0, ... }"; the pretty form puts each field on its own line.
[[nodiscard]] std::string debug_text(const Hsva& color);
[[nodiscard]] std::string pretty_debug_text(const Hsva& color);

// The same color in linear RGB; alpha is copied unchanged.
[[nodiscard]] LinearRgba to_linear(const Hsva& color) noexcept;

}  // namespace kelvra_color
