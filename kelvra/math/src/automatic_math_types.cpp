// The start-up registration nodes of the math types, in one unit: each node is
// one line, while the reflection headers behind them take most of a unit's
// compile time.

// At -O2, GCC 12 reports an impossible overlapping copy inside the string
// concatenation that names a missing tuple-variant field (".0") while it
// inlines the easing enum's apply; the code is a plain `"." + to_string(i)`.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

#include "kelvra_math/reflect/affine3.hpp"
#include "kelvra_math/reflect/aspect_ratio.hpp"
#include "kelvra_math/reflect/compass.hpp"
#include "kelvra_math/reflect/curve.hpp"
#include "kelvra_math/reflect/curve_easing.hpp"
#include "kelvra_math/reflect/direction.hpp"
#include "kelvra_math/reflect/float_ord.hpp"
#include "kelvra_math/reflect/isometry.hpp"
#include "kelvra_math/reflect/ray.hpp"
#include "kelvra_math/reflect/rects.hpp"
#include "kelvra_math/reflect/rotation2d.hpp"

#include <kelvra_reflect/type/automatic.hpp>

KELVRA_REGISTER_FOR_REFLECTION(kelvra_math::Affine3);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_math::AspectRatio);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_math::CompassOctant);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_math::CompassQuadrant);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_math::curve::interval::Interval);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_math::curve::easing::JumpAt);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_math::curve::easing::EaseFunction);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_math::direction::Dir2);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_math::direction::Dir3);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_math::direction::Dir3A);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_math::direction::Dir4);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_math::FloatOrd);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_math::Isometry2d);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_math::Isometry3d);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_math::ray::Ray2d);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_math::ray::Ray3d);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_math::Rect);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_math::IRect);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_math::URect);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_math::Rot2);

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
