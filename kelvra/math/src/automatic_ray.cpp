// The start-up registrations of the rays.

#include "kelvra_math/reflect/ray.hpp"

#include <kelvra_reflect/type/automatic.hpp>

KELVRA_REGISTER_FOR_REFLECTION(kelvra_math::ray::Ray2d);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_math::ray::Ray3d);
