// The start-up registration node of AspectRatio.

#include "kelvra_math/reflect/aspect_ratio.hpp"

#include <kelvra_reflect/type/automatic.hpp>

KELVRA_REGISTER_FOR_REFLECTION(kelvra_math::AspectRatio);
