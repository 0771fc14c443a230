#pragma once

// Reflection of `Hwba`: the struct "kelvra_color::hwba::Hwba" with the f32 fields "hue", "whiteness",
// "blackness", "alpha", in that order. Its own field-wise equality (only against a concrete Hwba), no hash, a
// copy as its clone, and the reflected debug form named by the full type path. `from_reflect` takes any
// struct, starting from the default record and replacing each field that is present and an f32.

#include "kelvra_color/hwba.hpp"
#include "kelvra_color/reflect/record_traits.hpp"

#include <kelvra_reflect/declare/declare.hpp>

namespace kelvra_color {

KELVRA_REFLECT_STRUCT(Hwba, KELVRA_NAMED_PATH("kelvra_color::hwba", "Hwba"), RECORD_TRAITS,
                      field("hue", &Hwba::hue), field("whiteness", &Hwba::whiteness),
                      field("blackness", &Hwba::blackness), field("alpha", &Hwba::alpha))

}  // namespace kelvra_color

KELVRA_COLOR_RECORD_REGISTRATION(Hwba)
