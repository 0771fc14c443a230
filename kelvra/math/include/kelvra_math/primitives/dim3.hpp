/*
 * Each shape is an independent value whose defaulted equality compares its members in declaration
 * order, using the float rules of its vectors and directions. Equality is therefore about stored
 * data, not geometry: the same triangle with its vertices listed in another order is unequal, and
 * a NaN component makes a shape unequal to itself. Shapes without a constructor are aggregates, so
 * reordering fields changes what positional braces mean.
 */
#pragma once

// The three-dimensional primitive shapes: plain records of numbers, vectors, directions and vertex
// arrays or lists. They carry data only; nothing here checks a size or the length of a direction.
//
// Most shapes have a default value (listed beside each field). `Line3d` has none and is made from
// its direction.

#include "kelvra_math/direction.hpp"

#include <platform/vecmath/vec.hpp>

#include <array>
#include <vector>

namespace kelvra_math::primitives::dim3 {

using f32 = float;
using direction::Dir3;
using vecmath::Vec2;
using vecmath::Vec3;

struct Sphere {
  f32 radius = 0.5F;
  friend bool operator==(const Sphere&, const Sphere&) = default;
};

struct Plane3d {
  // The unchecked constructor is sound here because (0, 1, 0) has length exactly one; a
  // replacement must also be unit length.
  Dir3 normal = Dir3::new_unchecked({0.0F, 1.0F, 0.0F});
  Vec2 half_size{0.5F, 0.5F};
  friend bool operator==(const Plane3d&, const Plane3d&) = default;
};

struct InfinitePlane3d {
  Dir3 normal = Dir3::new_unchecked({0.0F, 1.0F, 0.0F});
  friend bool operator==(const InfinitePlane3d&, const InfinitePlane3d&) = default;
};

struct Line3d {
  // Taking the direction explicitly keeps Dir3's zero-vector default from slipping in as a line
  // without a direction.
  explicit Line3d(Dir3 direction_) : direction(direction_) {}
  Dir3 direction;
  friend bool operator==(const Line3d&, const Line3d&) = default;
};

struct Segment3d {
  std::array<Vec3, 2> vertices{Vec3{-0.5F, 0.0F, 0.0F}, Vec3{0.5F, 0.0F, 0.0F}};
  friend bool operator==(const Segment3d&, const Segment3d&) = default;
};

struct Polyline3d {
  // The length is free, so an empty or one-point list is also representable.
  std::vector<Vec3> vertices{Vec3{-0.5F, 0.0F, 0.0F}, Vec3{0.5F, 0.0F, 0.0F}};
  friend bool operator==(const Polyline3d&, const Polyline3d&) = default;
};

struct Cuboid {
  Vec3 half_size{0.5F, 0.5F, 0.5F};
  friend bool operator==(const Cuboid&, const Cuboid&) = default;
};

struct Cylinder {
  f32 radius = 0.5F;
  f32 half_height = 0.5F;
  friend bool operator==(const Cylinder&, const Cylinder&) = default;
};

struct Capsule3d {
  f32 radius = 0.5F;
  f32 half_length = 0.5F;
  friend bool operator==(const Capsule3d&, const Capsule3d&) = default;
};

struct Cone {
  f32 radius = 0.5F;
  // Full height, unlike Cylinder's half: 1.0 here spans as much as the default cylinder's 2 × 0.5.
  f32 height = 1.0F;
  friend bool operator==(const Cone&, const Cone&) = default;
};

struct ConicalFrustum {
  f32 radius_top = 0.25F;
  f32 radius_bottom = 0.5F;
  f32 height = 0.5F;
  friend bool operator==(const ConicalFrustum&, const ConicalFrustum&) = default;
};

struct Torus {
  f32 minor_radius = 0.25F;
  f32 major_radius = 0.75F;
  friend bool operator==(const Torus&, const Torus&) = default;
};

struct Triangle3d {
  std::array<Vec3, 3> vertices{Vec3{0.0F, 0.5F, 0.0F}, Vec3{-0.5F, -0.5F, 0.0F}, Vec3{0.5F, -0.5F, 0.0F}};
  friend bool operator==(const Triangle3d&, const Triangle3d&) = default;
};

struct Tetrahedron {
  // Alternate corners of a unit cube centred on the origin, so each edge is √2 long.
  std::array<Vec3, 4> vertices{Vec3{0.5F, 0.5F, 0.5F}, Vec3{-0.5F, 0.5F, -0.5F}, Vec3{-0.5F, -0.5F, 0.5F},
                               Vec3{0.5F, -0.5F, -0.5F}};
  friend bool operator==(const Tetrahedron&, const Tetrahedron&) = default;
};

}  // namespace kelvra_math::primitives::dim3
