// The start-up registration node of the alpha mode.

#include "kelvra_render/alpha_reflect.hpp"

#include <kelvra_reflect/type/automatic.hpp>

KELVRA_REGISTER_FOR_REFLECTION(kelvra_render::alpha::AlphaMode);
