// The reflection of the 3D polyline mesh builder record.

#include "kelvra_mesh/primitives/dim3/polyline3d_reflect.hpp"

#include "builder_registration.hpp"

KELVRA_MESH_BUILDER_RECORD(
    kelvra_mesh::primitives::dim3::polyline3d::Polyline3dMeshBuilder,
    kelvra_mesh::primitives::dim3::polyline3d::POLYLINE3D_MESH_BUILDER_TABLE,
    kelvra_mesh::primitives::RecordOwn<kelvra_mesh::primitives::dim3::polyline3d::Polyline3dMeshBuilder>)
