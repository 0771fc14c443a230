// The rigid transforms are plain values; their reflection and written forms
// are in reflect/isometry_reflect.cpp.

#include "kelvra_math/isometry.hpp"

namespace kelvra_math {

static_assert(alignof(Isometry3d) == 16);
static_assert(Isometry2d{} == Isometry2d{Rot2{1.0F, 0.0F}, vecmath::Vec2(0.0F, 0.0F)});

}  // namespace kelvra_math
