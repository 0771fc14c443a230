// The start-up registration nodes of the bounding volumes and casts.

#include "kelvra_math/reflect/bounding.hpp"

#include <kelvra_reflect/type/automatic.hpp>

#define KELVRA_MATH_BOUNDING_NODE(MODULE, NAME) \
  KELVRA_REGISTER_FOR_REFLECTION(kelvra_math::bounding::MODULE::NAME);
KELVRA_MATH_BOUNDING_VOLUMES(KELVRA_MATH_BOUNDING_NODE)
KELVRA_MATH_BOUNDING_CASTS(KELVRA_MATH_BOUNDING_NODE)
