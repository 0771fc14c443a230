#pragma once

// The table-and-link lines of the reflected mesh builder types, for a list `LIST(X)` that calls
// `X(qualified type, name)` once for each type: the type's Reflect table declared as
// `kelvra_mesh::primitives::builder_tables::<name>` (defined with its operations in the library)
// and the type linked to it, so that an includer compiles none of the operations. At global scope.

#include <kelvra_reflect/type/reflect_link.hpp>

#define KELVRA_MESH_BUILDER_TABLE_DECL(TYPE, NAME) extern const ::kelvra_reflect::ReflectTable NAME;
#define KELVRA_MESH_BUILDER_TABLE_LINK(TYPE, NAME) \
  KELVRA_REFLECT_LINK(TYPE, ::kelvra_mesh::primitives::builder_tables::NAME)
#define KELVRA_MESH_BUILDER_TABLES(LIST)              \
  namespace kelvra_mesh::primitives::builder_tables { \
  LIST(KELVRA_MESH_BUILDER_TABLE_DECL)                \
  }                                                   \
  LIST(KELVRA_MESH_BUILDER_TABLE_LINK)
