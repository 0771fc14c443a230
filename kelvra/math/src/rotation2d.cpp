// The plane rotation is a plain value; its reflection and written form are in
// reflect/rotation2d_reflect.cpp.

#include "kelvra_math/rotation2d.hpp"

namespace kelvra_math {

static_assert(Rot2{} == Rot2{1.0F, 0.0F});
static_assert(sizeof(Rot2) == 2 * sizeof(float));

}  // namespace kelvra_math
