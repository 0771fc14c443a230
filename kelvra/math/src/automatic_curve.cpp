// The start-up registration nodes of the curve module's reflected types.

// At -O2, GCC 12 reports an impossible overlapping copy inside the string
// concatenation that names a missing tuple-variant field (".0") while it
// inlines the easing enum's apply; the code is a plain `"." + to_string(i)`.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

#include "kelvra_math/reflect/curve.hpp"
#include "kelvra_math/reflect/curve_easing.hpp"

#include <kelvra_reflect/type/automatic.hpp>

KELVRA_REGISTER_FOR_REFLECTION(kelvra_math::curve::interval::Interval);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_math::curve::easing::JumpAt);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_math::curve::easing::EaseFunction);

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
