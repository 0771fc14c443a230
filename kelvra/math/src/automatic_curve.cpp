// The start-up registration nodes of the curve module's reflected types.

#include "kelvra_math/reflect/curve.hpp"
#include "kelvra_math/reflect/curve_easing.hpp"

#include <kelvra_reflect/type/automatic.hpp>

KELVRA_REGISTER_FOR_REFLECTION(kelvra_math::curve::easing::JumpAt);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_math::curve::easing::EaseFunction);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_math::curve::interval::Interval);
