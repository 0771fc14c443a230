// The start-up registration node of FloatOrd.

#include "kelvra_math/reflect/float_ord.hpp"

#include <kelvra_reflect/type/automatic.hpp>

KELVRA_REGISTER_FOR_REFLECTION(kelvra_math::FloatOrd);
