#pragma once

// Reflection of `Hsla`: the struct "kelvra_color::hsla::Hsla" with the f32 fields "hue", "saturation",
// "lightness", "alpha", in that order. Its own field-wise equality (only against a concrete Hsla), no hash, a
// copy as its clone, and the reflected debug form named by the full type path. `from_reflect` takes any
// struct, starting from the default record and replacing each field that is present and an f32.

#include "kelvra_color/hsla.hpp"
#include "kelvra_color/reflect/record_traits.hpp"

#include <kelvra_reflect/declare/declare.hpp>

namespace kelvra_color {

KELVRA_REFLECT_STRUCT(Hsla, KELVRA_NAMED_PATH("kelvra_color::hsla", "Hsla"), RECORD_TRAITS,
                      field("hue", &Hsla::hue), field("saturation", &Hsla::saturation),
                      field("lightness", &Hsla::lightness), field("alpha", &Hsla::alpha))

}  // namespace kelvra_color

KELVRA_COLOR_RECORD_REGISTRATION(Hsla)
