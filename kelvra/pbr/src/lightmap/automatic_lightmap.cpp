// The start-up registration node of the lightmap component.

#include "kelvra_pbr/reflect/lightmap.hpp"

#include <kelvra_reflect/type/automatic.hpp>

KELVRA_REGISTER_FOR_REFLECTION(kelvra_pbr::lightmap::Lightmap);
