#pragma once

// Hsla: Hue in degrees; saturation and lightness as fractions 0 to 1. White by default.

#include "kelvra_color/linear_rgba.hpp"

#include <string>

namespace kelvra_color {

// Any float is stored as given: nothing here clamps, wraps or normalises a field.
struct Hsla {
  float hue = 0.0F;
  float saturation = 0.0F;
  float lightness = 1.0F;
  float alpha = 1.0F;

  // Field by field as floats: a NaN field makes a record unequal to itself; -0.0 equals +0.0.
  friend constexpr bool operator==(const Hsla& lhs, const Hsla& rhs) noexcept {
    return lhs.hue == rhs.hue && lhs.saturation == rhs.saturation && lhs.lightness == rhs.lightness &&
           lhs.alpha == rhs.alpha;
  }
};

// "Hsla { hue: 1.0, ... }"; the pretty form puts each field on its own line.
[[nodiscard]] std::string debug_text(const Hsla& color);
[[nodiscard]] std::string pretty_debug_text(const Hsla& color);

// The same color in linear RGB; alpha is copied unchanged.
[[nodiscard]] LinearRgba to_linear(const Hsla& color) noexcept;

}  // namespace kelvra_color
