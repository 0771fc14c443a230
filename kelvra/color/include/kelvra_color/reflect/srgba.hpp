#pragma once

// Reflection of `Srgba`: the struct "kelvra_color::srgba::Srgba" with the f32 fields "red", "green", "blue",
// "alpha", in that order. Its own field-wise equality (only against a concrete Srgba), no hash, a copy as its
// clone, and the reflected debug form named by the full type path. `from_reflect` takes any struct, starting
// from the default record and replacing each field that is present and an f32.

#include "kelvra_color/reflect/record_traits.hpp"
#include "kelvra_color/srgba.hpp"

#include <kelvra_reflect/declare/declare.hpp>

namespace kelvra_color {

KELVRA_REFLECT_STRUCT(Srgba, KELVRA_NAMED_PATH("kelvra_color::srgba", "Srgba"), RECORD_TRAITS,
                      field("red", &Srgba::red), field("green", &Srgba::green), field("blue", &Srgba::blue),
                      field("alpha", &Srgba::alpha))

}  // namespace kelvra_color

KELVRA_COLOR_RECORD_REGISTRATION(Srgba)
