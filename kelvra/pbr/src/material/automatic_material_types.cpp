// The start-up registration nodes of the opaque renderer method and its default.

#include "kelvra_pbr/material/opaque_renderer_method_reflect.hpp"

#include <kelvra_reflect/type/automatic.hpp>

KELVRA_REGISTER_FOR_REFLECTION(kelvra_pbr::material::OpaqueRendererMethod);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_pbr::material::DefaultOpaqueRendererMethod);
