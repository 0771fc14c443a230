#pragma once

// The rectangle mesh builder: a flat quad of 4 vertices and 2 triangles in the XY plane at z = 0,
// centred on the origin and facing +Z.

#include "kelvra_mesh/mesh.hpp"

#include <platform/vecmath/vec.hpp>

namespace kelvra_mesh::primitives::dim2 {

struct RectangleMeshBuilder {
  // Half the rectangle's width (x) and height (y), used unchanged.
  vecmath::Vec2 half_size{0.5F, 0.5F};

  [[nodiscard]] Mesh build() const;
};

}  // namespace kelvra_mesh::primitives::dim2

namespace kelvra_mesh {
using primitives::dim2::RectangleMeshBuilder;
}  // namespace kelvra_mesh
