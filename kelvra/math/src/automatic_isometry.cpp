// The start-up registration nodes of the rigid transforms.

#include "kelvra_math/reflect/isometry.hpp"

#include <kelvra_reflect/type/automatic.hpp>

KELVRA_REGISTER_FOR_REFLECTION(kelvra_math::Isometry2d);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_math::Isometry3d);
