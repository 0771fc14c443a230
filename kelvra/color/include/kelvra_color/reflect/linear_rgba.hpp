#pragma once

// Reflection of `LinearRgba`: the struct "kelvra_color::linear_rgba::LinearRgba" with the f32 fields "red",
// "green", "blue", "alpha", in that order. Its own field-wise equality (only against a concrete LinearRgba),
// no hash, a copy as its clone, and the reflected debug form named by the full type path. `from_reflect`
// takes any struct, starting from the default record and replacing each field that is present and an f32.

#include "kelvra_color/linear_rgba.hpp"
#include "kelvra_color/reflect/record_traits.hpp"

#include <kelvra_reflect/declare/declare.hpp>

namespace kelvra_color {

KELVRA_REFLECT_STRUCT(LinearRgba, KELVRA_NAMED_PATH("kelvra_color::linear_rgba", "LinearRgba"), RECORD_TRAITS,
                      field("red", &LinearRgba::red), field("green", &LinearRgba::green),
                      field("blue", &LinearRgba::blue), field("alpha", &LinearRgba::alpha))

}  // namespace kelvra_color

KELVRA_COLOR_RECORD_REGISTRATION(LinearRgba)
