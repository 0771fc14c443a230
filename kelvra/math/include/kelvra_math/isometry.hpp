#pragma once

// The rigid transforms of the plane and of space: a rotation and a translation.

#include "kelvra_math/rotation2d.hpp"

#include <platform/vecmath/quat.hpp>
#include <platform/vecmath/vec.hpp>

namespace kelvra_math {

// A rigid transform of the plane. Nothing checks that the rotation has unit
// length; values read from text or built through reflection are kept as given.
struct Isometry2d {
  Rot2 rotation{};
  vecmath::Vec2 translation{};

  // Float equality of cos, sin, then the translation's x and y.
  friend constexpr bool operator==(const Isometry2d& a, const Isometry2d& b) {
    return a.rotation == b.rotation && a.translation.x == b.translation.x &&
           a.translation.y == b.translation.y;
  }
};

// A rigid transform of space, 16-byte aligned. Nothing checks that the
// quaternion is normalised.
struct alignas(16) Isometry3d {
  vecmath::Quat rotation{};
  vecmath::Vec3A translation{};

  // Float equality of the quaternion's x, y, z, w and the translation's x, y,
  // z; the aligned vector's hidden fourth lane takes no part.
  friend constexpr bool operator==(const Isometry3d& a, const Isometry3d& b) {
    return a.rotation.x == b.rotation.x && a.rotation.y == b.rotation.y && a.rotation.z == b.rotation.z &&
           a.rotation.w == b.rotation.w && a.translation.x == b.translation.x &&
           a.translation.y == b.translation.y && a.translation.z == b.translation.z;
  }
};

}  // namespace kelvra_math
