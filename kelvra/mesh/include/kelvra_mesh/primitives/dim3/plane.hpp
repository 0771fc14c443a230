#pragma once

// The plane mesh builder: a flat rectangular grid centred on the origin, lying in the plane through
// the origin whose normal is the plane's normal.
//
// The grid has S = subdivisions + 2 vertices per side (S² vertices, row by row, each row along the
// plane's local X axis) and 2·(S − 1)² triangles; positions, normals (the plane's normal exactly as
// stored), texture coordinates running 0 to 1 along local X (u) and local Z (v), and 32-bit indices.
// Before rotation the grid lies in the XZ plane facing +Y, half_size.x spanning local X and
// half_size.y local Z; the shortest-arc rotation from +Y onto the normal then turns it into place.

#include "kelvra_mesh/mesh.hpp"

#include <kelvra_math/primitives/dim3.hpp>

#include <cstdint>

namespace kelvra_mesh {

struct PlaneMeshBuilder {
  // The plane to mesh (default: facing +Y, half size 0.5 by 0.5).
  kelvra_math::primitives::dim3::Plane3d plane{};
  // Extra vertex lines between two opposite edges, the same in both in-plane directions.
  std::uint32_t subdivisions = 0;

  // The plane's mesh. Sizes and the normal are used as they are, unchecked. Panics, before
  // allocating anything, when S² vertices cannot all be named by 32-bit indices
  // (subdivisions > 65533).
  [[nodiscard]] Mesh build() const;
};

}  // namespace kelvra_mesh
