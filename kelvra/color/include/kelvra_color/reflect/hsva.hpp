#pragma once

// Reflection of `Hsva`: the struct "kelvra_color::hsva::Hsva" with the f32 fields "hue", "saturation",
// "value", "alpha", in that order. Its own field-wise equality (only against a concrete Hsva), no hash, a
// copy as its clone, and the reflected debug form named by the full type path. `from_reflect` takes any
// struct, starting from the default record and replacing each field that is present and an f32.

#include "kelvra_color/hsva.hpp"
#include "kelvra_color/reflect/record_traits.hpp"

#include <kelvra_reflect/declare/declare.hpp>

namespace kelvra_color {

KELVRA_REFLECT_STRUCT(Hsva, KELVRA_NAMED_PATH("kelvra_color::hsva", "Hsva"), RECORD_TRAITS,
                      field("hue", &Hsva::hue), field("saturation", &Hsva::saturation),
                      field("value", &Hsva::value), field("alpha", &Hsva::alpha))

}  // namespace kelvra_color

KELVRA_COLOR_RECORD_REGISTRATION(Hsva)
