// The start-up registration node of the screen-space reflection settings.

#include "kelvra_pbr/ssr/ssr_reflect.hpp"

#include <kelvra_reflect/type/automatic.hpp>

KELVRA_REGISTER_FOR_REFLECTION(kelvra_pbr::ssr::ScreenSpaceReflections);
