#pragma once

// The cuboid mesh builder: an axis-aligned box centred on the origin, flat shaded. Each face has its
// own four vertices carrying the face's normal and texture coordinates, so the mesh always holds 24
// vertices and 36 indices, in the faces' order +Z, -Z, +X, -X, +Y, -Y.

#include "kelvra_mesh/mesh.hpp"

#include <kelvra_math/primitives/dim3.hpp>

#include <platform/vecmath/vec.hpp>

namespace kelvra_mesh {

struct CuboidMeshBuilder {
  // Half the box's extent along each axis, used unchanged (a negative size turns faces inside out).
  vecmath::Vec3 half_size{0.5F, 0.5F, 0.5F};

  [[nodiscard]] Mesh build() const;
};

// The mesh of a math cuboid: its half size built by the cuboid builder.
[[nodiscard]] Mesh mesh_from(const kelvra_math::primitives::dim3::Cuboid& cuboid);

}  // namespace kelvra_mesh
