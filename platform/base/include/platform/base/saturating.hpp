#pragma once

// Float-to-integer conversion that is defined for every input: C++ leaves a float outside the
// integer's range, and NaN, undefined.

#include <concepts>
#include <limits>

namespace platform::base {

// `value` truncated toward zero to the integer type I, saturating at I's bounds (infinities
// included); NaN gives 0. Rounding to the nearest integer, halves away from zero, is
// `saturating_float_to_int<I>(std::round(value))`.
template <std::integral I, std::floating_point F>
[[nodiscard]] constexpr I saturating_float_to_int(F value) noexcept {
  if (value != value) return 0;
  // The bounds as F: the lowest is a power of two (or zero) and exact; the highest may round up to
  // the next power of two, so a value at or above it saturates.
  constexpr F LOWEST = static_cast<F>(std::numeric_limits<I>::lowest());
  constexpr F PAST_HIGHEST = static_cast<F>(std::numeric_limits<I>::max() / 2 + 1) * F(2);
  if (value <= LOWEST) return std::numeric_limits<I>::lowest();
  if (value >= PAST_HIGHEST) return std::numeric_limits<I>::max();
  return static_cast<I>(value);
}

}  // namespace platform::base
