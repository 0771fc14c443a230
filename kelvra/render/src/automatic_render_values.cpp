// The start-up registration nodes of the alpha mode and the global shader uniform.

#include "kelvra_render/alpha_reflect.hpp"
#include "kelvra_render/globals_reflect.hpp"

#include <kelvra_reflect/type/automatic.hpp>

KELVRA_REGISTER_FOR_REFLECTION(kelvra_render::alpha::AlphaMode);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_render::globals::GlobalsUniform);
