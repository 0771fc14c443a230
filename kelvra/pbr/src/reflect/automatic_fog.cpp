// The start-up registration nodes of the distance fog settings.

#include "kelvra_pbr/reflect/fog.hpp"

#include <kelvra_reflect/type/automatic.hpp>

KELVRA_REGISTER_FOR_REFLECTION(kelvra_pbr::fog::DistanceFog);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_pbr::fog::FogFalloff);
