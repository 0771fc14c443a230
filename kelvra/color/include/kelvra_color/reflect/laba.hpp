#pragma once

// Reflection of `Laba`: the struct "kelvra_color::laba::Laba" with the f32 fields "lightness", "a", "b",
// "alpha", in that order. Its own field-wise equality (only against a concrete Laba), no hash, a copy as its
// clone, and the reflected debug form named by the full type path. `from_reflect` takes any struct, starting
// from the default record and replacing each field that is present and an f32.

#include "kelvra_color/laba.hpp"
#include "kelvra_color/reflect/record_traits.hpp"

#include <kelvra_reflect/declare/declare.hpp>

namespace kelvra_color {

KELVRA_REFLECT_STRUCT(Laba, KELVRA_NAMED_PATH("kelvra_color::laba", "Laba"), RECORD_TRAITS,
                      field("lightness", &Laba::lightness), field("a", &Laba::a), field("b", &Laba::b),
                      field("alpha", &Laba::alpha))

}  // namespace kelvra_color

KELVRA_COLOR_RECORD_REGISTRATION(Laba)
