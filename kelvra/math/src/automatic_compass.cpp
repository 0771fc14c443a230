// The compass enums' start-up registration nodes.

#include "kelvra_math/reflect/compass.hpp"

#include <kelvra_reflect/type/automatic.hpp>

KELVRA_REGISTER_FOR_REFLECTION(kelvra_math::CompassOctant);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_math::CompassQuadrant);
