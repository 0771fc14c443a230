#pragma once

// The three-dimensional casts: an origin and a direction (in the 16-byte aligned forms, not a Ray3d)
// with the greatest distance covered and the reciprocal of the direction, and a box or sphere swept
// along such a cast. Data only, with no equality of their own.

#include "kelvra_math/bounding/bounded3d.hpp"
#include "kelvra_math/direction.hpp"

#include <platform/vecmath/vec.hpp>

namespace kelvra_math::bounding::raycast3d {

struct RayCast3d {
  vecmath::Vec3A origin{};
  direction::Dir3A direction{};
  float max = 0.0F;
  vecmath::Vec3A direction_recip{};
};

struct AabbCast3d {
  RayCast3d ray{};
  bounded3d::Aabb3d aabb{};
};

struct BoundingSphereCast {
  RayCast3d ray{};
  bounded3d::BoundingSphere sphere{};
};

}  // namespace kelvra_math::bounding::raycast3d
