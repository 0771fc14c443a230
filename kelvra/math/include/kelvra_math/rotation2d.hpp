#pragma once

// The rotation in the plane, stored as the cosine and the sine of its angle.

namespace kelvra_math {

// A rotation of the plane. Meant to be of unit length (cos² + sin² = 1), but
// nothing checks or restores that: values read from text or built through
// reflection are stored as they come, zero, non-unit, infinite and NaN
// components included.
struct Rot2 {
  float cos = 1.0F;
  float sin = 0.0F;

  // Component-wise float equality: a NaN component makes a rotation unequal to
  // itself; -0.0 equals +0.0.
  friend constexpr bool operator==(const Rot2& a, const Rot2& b) { return a.cos == b.cos && a.sin == b.sin; }
};

}  // namespace kelvra_math
