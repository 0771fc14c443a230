#pragma once

// Reflection of `Oklaba`: the struct "kelvra_color::oklaba::Oklaba" with the f32 fields "lightness", "a",
// "b", "alpha", in that order. Its own field-wise equality (only against a concrete Oklaba), no hash, a copy
// as its clone, and the reflected debug form named by the full type path. `from_reflect` takes any struct,
// starting from the default record and replacing each field that is present and an f32.

#include "kelvra_color/oklaba.hpp"
#include "kelvra_color/reflect/record_traits.hpp"

#include <kelvra_reflect/declare/declare.hpp>

namespace kelvra_color {

KELVRA_REFLECT_STRUCT(Oklaba, KELVRA_NAMED_PATH("kelvra_color::oklaba", "Oklaba"), RECORD_TRAITS,
                      field("lightness", &Oklaba::lightness), field("a", &Oklaba::a), field("b", &Oklaba::b),
                      field("alpha", &Oklaba::alpha))

}  // namespace kelvra_color

KELVRA_COLOR_RECORD_REGISTRATION(Oklaba)
