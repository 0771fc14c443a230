#pragma once

// Lcha: CIE LCh of the Lab above: lightness L*/100, chroma C*/100, hue in degrees. White
// by default.

#include "kelvra_color/linear_rgba.hpp"

#include <string>

namespace kelvra_color {

// Any float is stored as given: nothing here clamps, wraps or normalises a field.
struct Lcha {
  float lightness = 1.0F;
  float chroma = 0.0F;
  float hue = 0.0F;
  float alpha = 1.0F;

  // Field by field as floats: a NaN field makes a record unequal to itself; -0.0 equals +0.0.
  friend constexpr bool operator==(const Lcha& lhs, const Lcha& rhs) noexcept {
    return lhs.lightness == rhs.lightness && lhs.chroma == rhs.chroma && lhs.hue == rhs.hue &&
           lhs.alpha == rhs.alpha;
  }
};

// "Lcha { lightness: 1.0, ... }"; the pretty form puts each field on its own line.
[[nodiscard]] std::string debug_text(const Lcha& color);
[[nodiscard]] std::string pretty_debug_text(const Lcha& color);

// The same color in linear RGB; alpha is copied unchanged.
[[nodiscard]] LinearRgba to_linear(const Lcha& color) noexcept;

}  // namespace kelvra_color
