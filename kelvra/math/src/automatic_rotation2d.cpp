// The start-up registration node of the plane rotation.

#include "kelvra_math/reflect/rotation2d.hpp"

#include <kelvra_reflect/type/automatic.hpp>

KELVRA_REGISTER_FOR_REFLECTION(kelvra_math::Rot2);
