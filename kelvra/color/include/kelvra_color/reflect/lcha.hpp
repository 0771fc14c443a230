#pragma once

// Reflection of `Lcha`: the struct "kelvra_color::lcha::Lcha" with the f32 fields "lightness", "chroma",
// "hue", "alpha", in that order. Its own field-wise equality (only against a concrete Lcha), no hash, a copy
// as its clone, and the reflected debug form named by the full type path. `from_reflect` takes any struct,
// starting from the default record and replacing each field that is present and an f32.

#include "kelvra_color/lcha.hpp"
#include "kelvra_color/reflect/record_traits.hpp"

#include <kelvra_reflect/declare/declare.hpp>

namespace kelvra_color {

KELVRA_REFLECT_STRUCT(Lcha, KELVRA_NAMED_PATH("kelvra_color::lcha", "Lcha"), RECORD_TRAITS,
                      field("lightness", &Lcha::lightness), field("chroma", &Lcha::chroma),
                      field("hue", &Lcha::hue), field("alpha", &Lcha::alpha))

}  // namespace kelvra_color

KELVRA_COLOR_RECORD_REGISTRATION(Lcha)
