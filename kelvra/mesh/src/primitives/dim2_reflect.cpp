// The reflection of the two-dimensional mesh builder records: the generated struct operations of
// each, under its short name, equal field by field.

#include "kelvra_mesh/primitives/dim2/reflect.hpp"

#include "builder_reflect_ops.hpp"

namespace kelvra_mesh::primitives::dim2::dim2_reflect {

#define KELVRA_MESH_DIM2_TABLE(NAME) KELVRA_MESH_BUILDER_TABLE(NAME, NAME##_TABLE)
KELVRA_MESH_DIM2_BUILDERS(KELVRA_MESH_DIM2_TABLE)
#undef KELVRA_MESH_DIM2_TABLE

}  // namespace kelvra_mesh::primitives::dim2::dim2_reflect

#define KELVRA_MESH_DIM2_OPERATIONS(NAME) KELVRA_MESH_BUILDER_OPERATIONS(kelvra_mesh::primitives::dim2::NAME)
KELVRA_MESH_DIM2_BUILDERS(KELVRA_MESH_DIM2_OPERATIONS)
#undef KELVRA_MESH_DIM2_OPERATIONS
