#pragma once

// Oklaba: Oklab lightness, a and b, unscaled. White by default.

#include "kelvra_color/linear_rgba.hpp"

#include <string>

namespace kelvra_color {

// Any float is stored as given: nothing here clamps, wraps or normalises a field.
struct Oklaba {
  float lightness = 1.0F;
  float a = 0.0F;
  float b = 0.0F;
  float alpha = 1.0F;

  // Field by field as floats: a NaN field makes a record unequal to itself; -0.0 equals +0.0.
  friend constexpr bool operator==(const Oklaba& lhs, const Oklaba& rhs) noexcept {
    return lhs.lightness == rhs.lightness && lhs.a == rhs.a && lhs.b == rhs.b && lhs.alpha == rhs.alpha;
  }
};

// "Oklaba { lightness: 1.0, ... }"; the pretty form puts each field on its own line.
[[nodiscard]] std::string debug_text(const Oklaba& color);
[[nodiscard]] std::string pretty_debug_text(const Oklaba& color);

// The same color in linear RGB; alpha is copied unchanged.
[[nodiscard]] LinearRgba to_linear(const Oklaba& color) noexcept;

}  // namespace kelvra_color
