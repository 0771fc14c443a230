// The start-up registration nodes of the six wireframe types.

#include "kelvra_pbr/wireframe/components_reflect.hpp"
#include "kelvra_pbr/wireframe/material_reflect.hpp"

#include <kelvra_reflect/type/automatic.hpp>

// The first three types have their registration functions in components_reflect.cpp, the last
// three in material_reflect.cpp. A further type needs a line of its own here as well as those
// functions.
KELVRA_REGISTER_FOR_REFLECTION(kelvra_pbr::wireframe::Wireframe);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_pbr::wireframe::NoWireframe);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_pbr::wireframe::WireframeColor);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_pbr::wireframe::WireframeConfig);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_pbr::wireframe::WireframeMaterial);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_pbr::wireframe::Mesh3dWireframe);
