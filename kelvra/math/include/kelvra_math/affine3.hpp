#pragma once

// The affine transform of space stored compactly: a 3 × 3 linear part and a
// translation, without the 16-byte alignment of the vector-math Affine3A.

#include <platform/vecmath/affine.hpp>
#include <platform/vecmath/mat.hpp>
#include <platform/vecmath/vec.hpp>

namespace kelvra_math {

// Has no equality, debug text or default value of its own: its reflection
// answers those by the reflection core's rules for structs. The members start
// as the identity matrix and a zero translation.
struct Affine3 {
  vecmath::Mat3 matrix3{};
  vecmath::Vec3 translation{};

  // The three columns and the translation of `affine`, component for
  // component; the aligned vectors' fourth lanes are dropped.
  static constexpr Affine3 from(const vecmath::Affine3A& affine) {
    Affine3 out;
    out.matrix3.x_axis =
        vecmath::Vec3(affine.matrix3.x_axis.x, affine.matrix3.x_axis.y, affine.matrix3.x_axis.z);
    out.matrix3.y_axis =
        vecmath::Vec3(affine.matrix3.y_axis.x, affine.matrix3.y_axis.y, affine.matrix3.y_axis.z);
    out.matrix3.z_axis =
        vecmath::Vec3(affine.matrix3.z_axis.x, affine.matrix3.z_axis.y, affine.matrix3.z_axis.z);
    out.translation = vecmath::Vec3(affine.translation.x, affine.translation.y, affine.translation.z);
    return out;
  }
};

}  // namespace kelvra_math
