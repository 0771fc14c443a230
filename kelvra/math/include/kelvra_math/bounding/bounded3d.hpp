#pragma once

// The three-dimensional bounding volumes: an axis-aligned box and a sphere about a centre, in the
// 16-byte aligned vector (whose fourth lane is never part of the value). They carry data only.

#include "kelvra_math/primitives/dim3.hpp"

#include <platform/vecmath/vec.hpp>

namespace kelvra_math::bounding::bounded3d {

struct Aabb3d {
  vecmath::Vec3A min{};
  vecmath::Vec3A max{};
  friend bool operator==(const Aabb3d&, const Aabb3d&) = default;
};

// The radius is that of `sphere`.
struct BoundingSphere {
  vecmath::Vec3A center{};
  primitives::dim3::Sphere sphere{};
  friend bool operator==(const BoundingSphere&, const BoundingSphere&) = default;
};

}  // namespace kelvra_math::bounding::bounded3d
