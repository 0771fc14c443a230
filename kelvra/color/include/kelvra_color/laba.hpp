#pragma once

// Laba: CIE L*a*b* with the D65 white, divided by 100 (lightness is L*/100, a is a*/100,
// b is b*/100). White by default.

#include "kelvra_color/linear_rgba.hpp"

#include <string>

namespace kelvra_color {

// Any float is stored as given: nothing here clamps, wraps or normalises a field.
struct Laba {
  float lightness = 1.0F;
  float a = 0.0F;
  float b = 0.0F;
  float alpha = 1.0F;

  // Field by field as floats: a NaN field makes a record unequal to itself; -0.0 equals +0.0.
  friend constexpr bool operator==(const Laba& lhs, const Laba& rhs) noexcept {
    return lhs.lightness == rhs.lightness && lhs.a == rhs.a && lhs.b == rhs.b && lhs.alpha == rhs.alpha;
  }
};

// "Laba { lightness: 1.0, ... }"; the pretty form puts each field on its own line.
[[nodiscard]] std::string debug_text(const Laba& color);
[[nodiscard]] std::string pretty_debug_text(const Laba& color);

// The same color in linear RGB; alpha is copied unchanged.
[[nodiscard]] LinearRgba to_linear(const Laba& color) noexcept;

}  // namespace kelvra_color
