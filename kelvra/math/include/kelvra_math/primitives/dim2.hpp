#pragma once

// The two-dimensional primitive shapes: plain records of numbers, vectors, directions, nested shapes
// and vertex arrays or lists. They carry data only; nothing here checks a radius, a side count, the
// length of a direction or the convexity of a polygon.
//
// Most shapes have a default value (listed beside each field). `Line2d`, `Segment2d`, `Polygon` and
// `ConvexPolygon` have none and are made from their one field.

#include "kelvra_math/direction.hpp"

#include <platform/vecmath/vec.hpp>

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace kelvra_math::primitives::dim2 {

using f32 = float;
using u32 = std::uint32_t;
using direction::Dir2;
using vecmath::Vec2;

struct Circle {
  f32 radius = 0.5F;
  friend bool operator==(const Circle&, const Circle&) = default;
};

struct Arc2d {
  f32 radius = 0.5F;
  f32 half_angle = 2.0943952F;  // 2π/3, the nearest float
  friend bool operator==(const Arc2d&, const Arc2d&) = default;
};

struct CircularSector {
  Arc2d arc{};
  friend bool operator==(const CircularSector&, const CircularSector&) = default;
};

struct CircularSegment {
  Arc2d arc{};
  friend bool operator==(const CircularSegment&, const CircularSegment&) = default;
};

struct Ellipse {
  Vec2 half_size{1.0F, 0.5F};
  friend bool operator==(const Ellipse&, const Ellipse&) = default;
};

struct Annulus {
  Circle inner_circle{0.5F};
  Circle outer_circle{1.0F};
  friend bool operator==(const Annulus&, const Annulus&) = default;
};

struct Rhombus {
  Vec2 half_diagonals{0.5F, 0.5F};
  friend bool operator==(const Rhombus&, const Rhombus&) = default;
};

struct Plane2d {
  Dir2 normal = Dir2::new_unchecked({0.0F, 1.0F});
  friend bool operator==(const Plane2d&, const Plane2d&) = default;
};

struct Line2d {
  explicit Line2d(Dir2 direction_) : direction(direction_) {}
  Dir2 direction;
  friend bool operator==(const Line2d&, const Line2d&) = default;
};

struct Segment2d {
  explicit Segment2d(std::array<Vec2, 2> vertices_) : vertices(vertices_) {}
  std::array<Vec2, 2> vertices;
  friend bool operator==(const Segment2d&, const Segment2d&) = default;
};

struct Polyline2d {
  std::vector<Vec2> vertices{Vec2{-0.5F, 0.0F}, Vec2{0.5F, 0.0F}};
  friend bool operator==(const Polyline2d&, const Polyline2d&) = default;
};

struct Triangle2d {
  std::array<Vec2, 3> vertices{Vec2{0.0F, 0.5F}, Vec2{-0.5F, -0.5F}, Vec2{0.5F, -0.5F}};
  friend bool operator==(const Triangle2d&, const Triangle2d&) = default;
};

struct Rectangle {
  Vec2 half_size{0.5F, 0.5F};
  friend bool operator==(const Rectangle&, const Rectangle&) = default;
};

struct Polygon {
  explicit Polygon(std::vector<Vec2> vertices_) : vertices(std::move(vertices_)) {}
  std::vector<Vec2> vertices;
  friend bool operator==(const Polygon&, const Polygon&) = default;
};

struct ConvexPolygon {
  explicit ConvexPolygon(std::vector<Vec2> vertices_) : vertices(std::move(vertices_)) {}
  std::vector<Vec2> vertices;
  friend bool operator==(const ConvexPolygon&, const ConvexPolygon&) = default;
};

struct RegularPolygon {
  Circle circumcircle{};
  u32 sides = 6;
  friend bool operator==(const RegularPolygon&, const RegularPolygon&) = default;
};

struct Capsule2d {
  f32 radius = 0.5F;
  f32 half_length = 0.5F;
  friend bool operator==(const Capsule2d&, const Capsule2d&) = default;
};

}  // namespace kelvra_math::primitives::dim2
