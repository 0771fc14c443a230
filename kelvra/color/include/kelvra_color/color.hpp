#pragma once

// Color: one color held in any of the ten color spaces.

#include "kelvra_color/hsla.hpp"
#include "kelvra_color/hsva.hpp"
#include "kelvra_color/hwba.hpp"
#include "kelvra_color/laba.hpp"
#include "kelvra_color/lcha.hpp"
#include "kelvra_color/linear_rgba.hpp"
#include "kelvra_color/oklaba.hpp"
#include "kelvra_color/oklcha.hpp"
#include "kelvra_color/srgba.hpp"
#include "kelvra_color/xyza.hpp"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace kelvra_color {

// Exactly one record, in the space that the record's type names. The variant index follows
// this order: Srgba 0, LinearRgba 1, Hsla 2, Hsva 3, Hwba 4, Laba 5, Lcha 6, Oklaba 7,
// Oklcha 8, Xyza 9.
class Color {
 public:
  using Variant = std::variant<Srgba, LinearRgba, Hsla, Hsva, Hwba, Laba, Lcha, Oklaba, Oklcha, Xyza>;
  static constexpr std::size_t VARIANT_COUNT = std::variant_size_v<Variant>;
  // The variant names in index order: each is the short name of its record's type.
  static constexpr std::array<std::string_view, VARIANT_COUNT> VARIANT_NAMES = {
      "Srgba", "LinearRgba", "Hsla", "Hsva", "Hwba", "Laba", "Lcha", "Oklaba", "Oklcha", "Xyza"};

  // Opaque white in linear RGB (the LinearRgba variant, not the Srgba one).
  constexpr Color() noexcept : value_(LinearRgba{}) {}
  // Implicit from each record: a record is a color in its own space.
  constexpr Color(const Srgba& color) noexcept : value_(color) {}
  constexpr Color(const LinearRgba& color) noexcept : value_(color) {}
  constexpr Color(const Hsla& color) noexcept : value_(color) {}
  constexpr Color(const Hsva& color) noexcept : value_(color) {}
  constexpr Color(const Hwba& color) noexcept : value_(color) {}
  constexpr Color(const Laba& color) noexcept : value_(color) {}
  constexpr Color(const Lcha& color) noexcept : value_(color) {}
  constexpr Color(const Oklaba& color) noexcept : value_(color) {}
  constexpr Color(const Oklcha& color) noexcept : value_(color) {}
  constexpr Color(const Xyza& color) noexcept : value_(color) {}

  [[nodiscard]] constexpr std::size_t variant_index() const noexcept { return value_.index(); }
  // "Srgba", "LinearRgba", ...: the name of the held record's type.
  [[nodiscard]] std::string_view variant_name() const noexcept;

  // The held record, or null when another one is held.
  template <class Record>
  [[nodiscard]] constexpr const Record* get_if() const noexcept {
    return std::get_if<Record>(&value_);
  }
  template <class Record>
  [[nodiscard]] constexpr Record* get_if() noexcept {
    return std::get_if<Record>(&value_);
  }

  [[nodiscard]] constexpr const Variant& variant() const noexcept { return value_; }
  [[nodiscard]] constexpr Variant& variant() noexcept { return value_; }

  template <class Visitor>
  constexpr decltype(auto) visit(Visitor&& visitor) const {
    return std::visit(std::forward<Visitor>(visitor), value_);
  }

  // The color in linear RGB, as it goes to the GPU; the same as to_linear(color).
  [[nodiscard]] LinearRgba to_linear() const noexcept;

  // Same variant and equal records. Never converts: Srgba white is not LinearRgba white.
  friend constexpr bool operator==(const Color& lhs, const Color& rhs) noexcept {
    return lhs.value_ == rhs.value_;
  }

 private:
  Variant value_;
};

// The color in linear RGB. Total: any input gives a result, NaN and infinities included;
// alpha is copied unchanged and nothing is clamped.
[[nodiscard]] LinearRgba to_linear(const Color& color) noexcept;

// A color held in linear RGB is answered here, without a call.
inline LinearRgba Color::to_linear() const noexcept {
  if (const LinearRgba* linear = get_if<LinearRgba>()) return *linear;
  return kelvra_color::to_linear(*this);
}

// "LinearRgba(LinearRgba { red: 1.0, ... })": the variant name around the record's text.
[[nodiscard]] std::string debug_text(const Color& color);
[[nodiscard]] std::string pretty_debug_text(const Color& color);

}  // namespace kelvra_color
