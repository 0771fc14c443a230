#pragma once

// The two-dimensional bounding volumes: an axis-aligned box and a circle about a centre. They carry
// data only; nothing checks that `min` is below `max` or that a radius is positive.

#include "kelvra_math/primitives/dim2.hpp"

#include <platform/vecmath/vec.hpp>

namespace kelvra_math::bounding::bounded2d {

struct Aabb2d {
  vecmath::Vec2 min{};
  vecmath::Vec2 max{};
  friend bool operator==(const Aabb2d&, const Aabb2d&) = default;
};

// The radius is that of `circle`.
struct BoundingCircle {
  vecmath::Vec2 center{};
  primitives::dim2::Circle circle{};
  friend bool operator==(const BoundingCircle&, const BoundingCircle&) = default;
};

}  // namespace kelvra_math::bounding::bounded2d
