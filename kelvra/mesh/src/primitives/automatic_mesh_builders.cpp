// The start-up registration nodes of the mesh builders that have a reflected settings record here;
// those of the module kelvra_mesh::primitives::dim2 are in dim2_registrations.cpp.

#include "kelvra_mesh/primitives/reflect.hpp"

#include <kelvra_reflect/type/automatic.hpp>

KELVRA_REGISTER_FOR_REFLECTION(kelvra_mesh::CuboidMeshBuilder);
