#pragma once

// The two-dimensional casts: a ray with the greatest distance it covers and the reciprocal of its
// direction, and a box or circle swept along such a cast. Data only: nothing computes or checks
// `direction_recip` against the direction. They have no equality of their own.

#include "kelvra_math/bounding/bounded2d.hpp"
#include "kelvra_math/ray.hpp"

#include <platform/vecmath/vec.hpp>

namespace kelvra_math::bounding::raycast2d {

struct RayCast2d {
  ray::Ray2d ray{};
  float max = 0.0F;
  vecmath::Vec2 direction_recip{};
};

struct AabbCast2d {
  RayCast2d ray{};
  bounded2d::Aabb2d aabb{};
};

struct BoundingCircleCast {
  RayCast2d ray{};
  bounded2d::BoundingCircle circle{};
};

}  // namespace kelvra_math::bounding::raycast2d
