// The compact affine transform is a plain value; its reflection is in
// reflect/affine3_reflect.cpp.

#include "kelvra_math/affine3.hpp"

namespace kelvra_math {

static_assert(alignof(Affine3) == alignof(float), "the compact form carries no vector alignment");
static_assert(sizeof(Affine3) == 12 * sizeof(float));

}  // namespace kelvra_math
