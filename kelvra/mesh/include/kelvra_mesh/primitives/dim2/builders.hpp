#pragma once

// The settings records of the two-dimensional shape meshes, module `kelvra_mesh::primitives::dim2`,
// and the texture-coordinate mode of the circular ones. They are data only: each pairs a math shape
// (or the numbers that describe one) with the options of its mesh, and nothing here builds a mesh
// from them. The rectangle's record, which does build one, is in rectangle.hpp.
//
// Every record has a default (listed beside each field) except `ConvexPolygonMeshBuilder`, which
// is made from its vertex list.

#include <kelvra_math/primitives/dim2.hpp>

#include <platform/vecmath/vec.hpp>

#include <cstdint>
#include <utility>
#include <variant>
#include <vector>

namespace kelvra_mesh::primitives::dim2 {

namespace shapes = kelvra_math::primitives::dim2;

// How texture coordinates of a circular piece are laid out: the one variant `Mask` maps the whole
// circle onto the texture, turned by `angle`.
namespace circular_mesh_uv_mode {
struct Mask {
  float angle = 0.0F;
  friend bool operator==(const Mask&, const Mask&) = default;
};
}  // namespace circular_mesh_uv_mode

struct CircularMeshUvMode : std::variant<circular_mesh_uv_mode::Mask> {
  using variant::variant;
};

struct CircleMeshBuilder {
  shapes::Circle circle{};  // radius 0.5
  std::uint32_t resolution = 32;
};

struct CircularSectorMeshBuilder {
  shapes::CircularSector sector{};  // radius 0.5, half angle 2π/3
  std::uint32_t resolution = 32;
  CircularMeshUvMode uv_mode{};  // Mask, angle 0.0
};

struct CircularSegmentMeshBuilder {
  shapes::CircularSegment segment{};  // radius 0.5, half angle 2π/3
  std::uint32_t resolution = 32;
  CircularMeshUvMode uv_mode{};  // Mask, angle 0.0
};

struct ConvexPolygonMeshBuilder {
  explicit ConvexPolygonMeshBuilder(std::vector<vecmath::Vec2> vertices_) : vertices(std::move(vertices_)) {}
  std::vector<vecmath::Vec2> vertices;
};

struct RegularPolygonMeshBuilder {
  float circumradius = 0.5F;
  std::uint32_t sides = 6;
};

struct EllipseMeshBuilder {
  shapes::Ellipse ellipse{};  // half size (1.0, 0.5)
  std::uint32_t resolution = 32;
};

struct Polyline2dMeshBuilder {
  shapes::Polyline2d polyline{};  // (-0.5, 0.0), (0.5, 0.0)
};

struct AnnulusMeshBuilder {
  shapes::Annulus annulus{};  // inner radius 0.5, outer radius 1.0
  std::uint32_t resolution = 32;
};

struct RhombusMeshBuilder {
  vecmath::Vec2 half_diagonals{0.5F, 0.5F};
};

struct Triangle2dMeshBuilder {
  shapes::Triangle2d triangle{};  // (0.0, 0.5), (-0.5, -0.5), (0.5, -0.5)
};

struct Capsule2dMeshBuilder {
  shapes::Capsule2d capsule{};  // radius 0.5, half length 0.5
  std::uint32_t resolution = 16;
};

}  // namespace kelvra_mesh::primitives::dim2
