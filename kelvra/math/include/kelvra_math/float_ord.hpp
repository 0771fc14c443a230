#pragma once

// A 32-bit float with a total order, an equality that holds for NaN and a hash
// that agrees with that equality, for floats used as sort keys or as parts of
// hashed and compared records.
//
// - Order: NaN < -inf < negative numbers < -0.0 = +0.0 < positive numbers < +inf;
//   all NaNs are equivalent, whatever their bits.
// - Equality: a NaN equals any NaN and nothing else; otherwise float equality,
//   so -0.0 equals +0.0.
// - Hash: the bit pattern of `hash_bits()`: every NaN as the quiet NaN
//   0x7FC00000, both zeros as +0.0, any other value as its own bits.
//
// Reflection (the tuple struct "kelvra_math::float_ord::FloatOrd") is declared
// in kelvra_math/reflect/float_ord.hpp.

#include <bit>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace kelvra_math {

struct FloatOrd {
  float value = 0.0f;

  constexpr FloatOrd() noexcept = default;
  constexpr explicit FloatOrd(float v) noexcept : value(v) {}

  // The pattern that stands for the value in hashes.
  [[nodiscard]] constexpr std::uint32_t hash_bits() const noexcept {
    if (value != value) return 0x7FC00000u;
    if (value == 0.0f) return 0u;
    return std::bit_cast<std::uint32_t>(value);
  }

  // The engine's fixed-seed hash of `hash_bits()`: the same in every run.
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept;

  friend constexpr bool operator==(FloatOrd a, FloatOrd b) noexcept {
    const bool a_nan = a.value != a.value;
    const bool b_nan = b.value != b.value;
    if (a_nan || b_nan) return a_nan && b_nan;
    return a.value == b.value;
  }

  friend constexpr std::weak_ordering operator<=>(FloatOrd a, FloatOrd b) noexcept {
    if (a.value < b.value) return std::weak_ordering::less;
    if (a.value > b.value) return std::weak_ordering::greater;
    if (a.value == b.value) return std::weak_ordering::equivalent;
    // A NaN is involved: it sorts before everything else.
    const bool a_nan = a.value != a.value;
    const bool b_nan = b.value != b.value;
    if (a_nan && b_nan) return std::weak_ordering::equivalent;
    return a_nan ? std::weak_ordering::less : std::weak_ordering::greater;
  }
};

}  // namespace kelvra_math

template <>
struct std::hash<kelvra_math::FloatOrd> {
  std::size_t operator()(kelvra_math::FloatOrd value) const noexcept {
    return static_cast<std::size_t>(value.fixed_hash());
  }
};
