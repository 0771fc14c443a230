#pragma once

// The settings record of the 3D polyline mesh, module `kelvra_mesh::primitives::dim3::polyline3d`:
// data only, nothing builds a mesh from it.

#include <kelvra_math/primitives/dim3.hpp>

namespace kelvra_mesh::primitives::dim3::polyline3d {

struct Polyline3dMeshBuilder {
  kelvra_math::primitives::dim3::Polyline3d polyline{};  // (-0.5, 0.0, 0.0), (0.5, 0.0, 0.0)
};

}  // namespace kelvra_mesh::primitives::dim3::polyline3d
