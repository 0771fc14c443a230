// The reflection, registration and text form of the bounding volumes and casts.

#include "kelvra_math/reflect/bounding.hpp"

#include "struct_reflect_ops.hpp"

// The reflection table is named by NAME alone, without MODULE, so two modules cannot share a type
// name here.
#define KELVRA_MATH_BOUNDING_DEFINITIONS(MODULE, NAME)               \
  KELVRA_MATH_STRUCT_REFLECTION(kelvra_math::bounding::MODULE::NAME, \
                                kelvra_math::bounding::reflect_tables::NAME)
#define KELVRA_MATH_BOUNDING_FORM_DEFINITIONS(MODULE, NAME) \
  KELVRA_MATH_STRUCT_FORM(kelvra_math::bounding::MODULE::NAME)
// Both lists go through the reflection macro, but only the volumes go through the form macro.
KELVRA_MATH_BOUNDING_VOLUMES(KELVRA_MATH_BOUNDING_DEFINITIONS)
KELVRA_MATH_BOUNDING_CASTS(KELVRA_MATH_BOUNDING_DEFINITIONS)
KELVRA_MATH_BOUNDING_VOLUMES(KELVRA_MATH_BOUNDING_FORM_DEFINITIONS)
