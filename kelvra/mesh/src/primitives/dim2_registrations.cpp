// The start-up registration nodes of the module kelvra_mesh::primitives::dim2, in one source so
// that their order is fixed: the records in the module's order, with the texture-coordinate mode
// between the rectangle and the 2D capsule.

#include "kelvra_mesh/primitives/dim2/reflect.hpp"

#include <kelvra_reflect/type/automatic.hpp>

KELVRA_REGISTER_FOR_REFLECTION(kelvra_mesh::primitives::dim2::CircleMeshBuilder);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_mesh::primitives::dim2::CircularSectorMeshBuilder);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_mesh::primitives::dim2::CircularSegmentMeshBuilder);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_mesh::primitives::dim2::ConvexPolygonMeshBuilder);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_mesh::primitives::dim2::RegularPolygonMeshBuilder);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_mesh::primitives::dim2::EllipseMeshBuilder);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_mesh::primitives::dim2::Polyline2dMeshBuilder);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_mesh::primitives::dim2::AnnulusMeshBuilder);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_mesh::primitives::dim2::RhombusMeshBuilder);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_mesh::primitives::dim2::Triangle2dMeshBuilder);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_mesh::primitives::dim2::RectangleMeshBuilder);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_mesh::primitives::dim2::CircularMeshUvMode);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_mesh::primitives::dim2::Capsule2dMeshBuilder);
