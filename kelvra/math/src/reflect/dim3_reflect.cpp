// The reflection, registration and text form of the three-dimensional shapes.

#include "shape_ops.hpp"

#define KELVRA_MATH_DIM3_DEFINITIONS(NAME)  \
  KELVRA_MATH_SHAPE_DEFINITIONS(dim3, NAME) \
  KELVRA_MATH_STRUCT_FORM(kelvra_math::primitives::dim3::NAME)
KELVRA_MATH_DIM3_SHAPES(KELVRA_MATH_DIM3_DEFINITIONS)
