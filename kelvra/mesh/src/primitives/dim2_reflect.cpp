// The reflection of the two-dimensional mesh builder records: the generated struct operations of
// each, under its short name, equal field by field.

#include "kelvra_mesh/primitives/dim2/reflect.hpp"

#include "builder_registration.hpp"

#define KELVRA_MESH_DIM2_RECORD(TYPE, NAME)                                       \
  KELVRA_MESH_BUILDER_RECORD(TYPE, kelvra_mesh::primitives::builder_tables::NAME, \
                             kelvra_reflect::DefaultOwn<TYPE>)
KELVRA_MESH_DIM2_BUILDERS(KELVRA_MESH_DIM2_RECORD)
#undef KELVRA_MESH_DIM2_RECORD
