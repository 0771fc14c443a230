// The reflection, registration and text form of the two-dimensional shapes.

#include "shape_ops.hpp"

#define KELVRA_MATH_DIM2_DEFINITIONS(NAME) KELVRA_MATH_SHAPE_DEFINITIONS(dim2, NAME)
KELVRA_MATH_DIM2_SHAPES(KELVRA_MATH_DIM2_DEFINITIONS)
