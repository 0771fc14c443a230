// The start-up registration nodes of the primitive shapes, two-dimensional first, each dimension in
// its fixed order; the registry walks them last pushed first, so `Torus` is registered first and
// `Circle` last.

#include "kelvra_math/reflect/primitives.hpp"

#include <kelvra_reflect/type/automatic.hpp>

#define KELVRA_MATH_DIM2_NODE(NAME) KELVRA_REGISTER_FOR_REFLECTION(kelvra_math::primitives::dim2::NAME);
#define KELVRA_MATH_DIM3_NODE(NAME) KELVRA_REGISTER_FOR_REFLECTION(kelvra_math::primitives::dim3::NAME);
KELVRA_MATH_DIM2_SHAPES(KELVRA_MATH_DIM2_NODE)
KELVRA_MATH_DIM3_SHAPES(KELVRA_MATH_DIM3_NODE)
