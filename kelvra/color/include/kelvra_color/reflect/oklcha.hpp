#pragma once

// Reflection of `Oklcha`: the struct "kelvra_color::oklcha::Oklcha" with the f32 fields "lightness",
// "chroma", "hue", "alpha", in that order. Its own field-wise equality (only against a concrete Oklcha), no
// hash, a copy as its clone, and the reflected debug form named by the full type path. `from_reflect` takes
// any struct, starting from the default record and replacing each field that is present and an f32.

#include "kelvra_color/oklcha.hpp"
#include "kelvra_color/reflect/record_traits.hpp"

#include <kelvra_reflect/declare/declare.hpp>

namespace kelvra_color {

KELVRA_REFLECT_STRUCT(Oklcha, KELVRA_NAMED_PATH("kelvra_color::oklcha", "Oklcha"), RECORD_TRAITS,
                      field("lightness", &Oklcha::lightness), field("chroma", &Oklcha::chroma),
                      field("hue", &Oklcha::hue), field("alpha", &Oklcha::alpha))

}  // namespace kelvra_color

KELVRA_COLOR_RECORD_REGISTRATION(Oklcha)
