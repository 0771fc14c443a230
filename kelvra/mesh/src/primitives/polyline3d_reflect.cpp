// The reflection of the 3D polyline mesh builder record.

#include "kelvra_mesh/primitives/dim3/polyline3d_reflect.hpp"

#include "builder_reflect_ops.hpp"

namespace kelvra_mesh::primitives::dim3::polyline3d {

KELVRA_MESH_BUILDER_TABLE(Polyline3dMeshBuilder, POLYLINE3D_MESH_BUILDER_TABLE)

}  // namespace kelvra_mesh::primitives::dim3::polyline3d

KELVRA_MESH_BUILDER_OPERATIONS(kelvra_mesh::primitives::dim3::polyline3d::Polyline3dMeshBuilder)
