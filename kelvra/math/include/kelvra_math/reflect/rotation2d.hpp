#pragma once

// Reflection and written form of the plane rotation.
//
// - `Rot2` is the struct "kelvra_math::rotation2d::Rot2" with the f32 fields
//   "cos" and "sin". Its own equality (only against a concrete Rot2), debug
//   form "Rot2 { cos: 1.0, sin: 0.0 }", default (the identity) and copy; no
//   hash. `from_reflect` takes any struct, starting from the identity and
//   replacing each of "cos" and "sin" that is present and an f32.
// - The registration holds, in order: the pointer views, conversion, the
//   default, writing and reading; registering it registers f32.
// - Written as the struct "Rot2" with "cos" then "sin"; read from named fields
//   (names, bytes or unsigned indices as keys) or a sequence of the two
//   numbers, stored as read, never normalised.
//
// The operations are compiled once, in the library; this header only names them.

#include <kelvra_reflect/type/reflect_link.hpp>
#include "kelvra_math/rotation2d.hpp"

#include <kelvra_reflect/declare/declare.hpp>

#include <platform/serial/form.hpp>

namespace kelvra_math {

KELVRA_REFLECT_STRUCT(Rot2, KELVRA_NAMED_PATH("kelvra_math::rotation2d", "Rot2"),
                      Traits::Default | Traits::PartialEq | Traits::Clone, field("cos", &Rot2::cos),
                      field("sin", &Rot2::sin))

namespace rotation2d_reflection {
extern const kelvra_reflect::ReflectTable ROT2_TABLE;
}  // namespace rotation2d_reflection

}  // namespace kelvra_math

KELVRA_REFLECT_LINK(kelvra_math::Rot2, kelvra_math::rotation2d_reflection::ROT2_TABLE)

template <>
struct platform::serial::Form<kelvra_math::Rot2> {
  static Status write(const kelvra_math::Rot2& value, Writer& writer);
  static Result<kelvra_math::Rot2> read(Reader& reader);
};
