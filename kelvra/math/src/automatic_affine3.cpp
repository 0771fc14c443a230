// The start-up registration node of the compact affine transform.

#include "kelvra_math/reflect/affine3.hpp"

#include <kelvra_reflect/type/automatic.hpp>

KELVRA_REGISTER_FOR_REFLECTION(kelvra_math::Affine3);
