// The start-up registration nodes of the mesh asset types. The handles and optional values are
// generic and have none: they are registered as the dependencies of the types that hold them.

#include "kelvra_mesh/reflect/mesh.hpp"

#include <kelvra_reflect/type/automatic.hpp>

KELVRA_REGISTER_FOR_REFLECTION(kelvra_mesh::Mesh);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_mesh::Indices);
