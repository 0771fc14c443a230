#pragma once

// Reflection of `Xyza`: the struct "kelvra_color::xyza::Xyza" with the f32 fields "x", "y", "z", "alpha",
// in that order. Its own field-wise equality (only against a concrete Xyza), no hash, a copy as
// its clone, and the reflected debug form named by the full type path. `from_reflect` takes any
// struct, starting from the default record and replacing each field that is present and an f32.

#include "kelvra_color/reflect/record_traits.hpp"
#include "kelvra_color/xyza.hpp"

#include <kelvra_reflect/declare/declare.hpp>

namespace kelvra_color {

KELVRA_REFLECT_STRUCT(Xyza, KELVRA_NAMED_PATH("kelvra_color::xyza", "Xyza"), RECORD_TRAITS,
                      field("x", &Xyza::x), field("y", &Xyza::y), field("z", &Xyza::z),
                      field("alpha", &Xyza::alpha))

}  // namespace kelvra_color

KELVRA_COLOR_RECORD_REGISTRATION(Xyza)
