#pragma once

// Reflection of the compact affine transform.
//
// `Affine3` is the struct "kelvra_math::affine3::Affine3" with the fields
// "matrix3" (`Mat3`) and "translation" (`Vec3`), reflected by the reflection
// core's rules for structs alone: equality field by field against any struct
// of exactly those two fields, the struct debug form under the full type path,
// a clone field by field, no hash and no default. `from_reflect` needs both
// fields, each converting with its field type's rule. The registration holds
// the pointer views and conversion; registering it registers `Mat3` and
// `Vec3`. It has no written form of its own: reflected-value text reads it as
// a generic struct.
//
// The operations are compiled once, in the library; this header only names them.

#include <kelvra_reflect/type/reflect_link.hpp>
#include "kelvra_math/affine3.hpp"

#include <kelvra_reflect/builtins/vecmath.hpp>
#include <kelvra_reflect/declare/declare.hpp>

namespace kelvra_math {

KELVRA_REFLECT_STRUCT(Affine3, KELVRA_NAMED_PATH("kelvra_math::affine3", "Affine3"), Traits::None,
                      field("matrix3", &Affine3::matrix3), field("translation", &Affine3::translation))

namespace affine3_reflection {
extern const kelvra_reflect::ReflectTable AFFINE3_TABLE;
}  // namespace affine3_reflection

}  // namespace kelvra_math

KELVRA_REFLECT_LINK(kelvra_math::Affine3, kelvra_math::affine3_reflection::AFFINE3_TABLE)
