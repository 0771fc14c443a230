// The start-up registration nodes of the cuboid and plane builders and of the 3D mesh builder
// settings and their enums.

#include "kelvra_mesh/primitives/dim3/reflect.hpp"

#include <kelvra_reflect/type/automatic.hpp>

#define KELVRA_MESH_DIM3_RECORD_NODE(TYPE, NAME) KELVRA_REGISTER_FOR_REFLECTION(TYPE);
#define KELVRA_MESH_DIM3_ENUM_NODE(TYPE, NAME, PATH) KELVRA_REGISTER_FOR_REFLECTION(TYPE);
KELVRA_MESH_DIM3_RECORDS(KELVRA_MESH_DIM3_RECORD_NODE)
KELVRA_REGISTER_FOR_REFLECTION(kelvra_mesh::primitives::dim3::sphere::SphereKind);
KELVRA_MESH_DIM3_ENUMS(KELVRA_MESH_DIM3_ENUM_NODE)
#undef KELVRA_MESH_DIM3_RECORD_NODE
#undef KELVRA_MESH_DIM3_ENUM_NODE
