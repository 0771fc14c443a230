// The start-up registration nodes of the mesh builders that have a reflected settings record here.

#include "kelvra_mesh/primitives/reflect.hpp"

#include <kelvra_reflect/type/automatic.hpp>

KELVRA_REGISTER_FOR_REFLECTION(kelvra_mesh::RectangleMeshBuilder);
