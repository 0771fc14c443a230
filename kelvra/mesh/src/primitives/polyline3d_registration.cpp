// The start-up registration node of the module kelvra_mesh::primitives::dim3::polyline3d.

#include "kelvra_mesh/primitives/dim3/polyline3d_reflect.hpp"

#include <kelvra_reflect/type/automatic.hpp>

KELVRA_REGISTER_FOR_REFLECTION(kelvra_mesh::primitives::dim3::polyline3d::Polyline3dMeshBuilder);
