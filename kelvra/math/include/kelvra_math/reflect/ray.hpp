#pragma once

// Run-time reflection and the text form of the rays "kelvra_math::ray::Ray2d" and
// "kelvra_math::ray::Ray3d": structs with the fields "origin" (the vector) and "direction" (the
// direction), in that order.
//
// What differs from a declared struct's generated operations: equality compares only a concrete ray
// of the same type, with the ray's own equality; the debug text is the ray's; no hash, no default.
// from_reflect needs a struct with both fields, "origin" converting as the vector and "direction" as
// the direction (a tuple struct whose field 0 converts as the vector); nothing is normalised.
//
// The registration carries, in this order, the pointer views, conversion from reflected data,
// reading and writing in the text form; registering a ray registers its vector and its direction.
//
// Text form: the struct "Ray2d" with "origin" then "direction". Reading takes named fields in any
// order, or a sequence of the two:
//   - a key is a field name as a string or as bytes, or a field index as an unsigned integer (0, 1);
//     other names and indices are skipped with their values; a key of any other kind is the
//     invalid-type error expecting "field identifier";
//   - a repeated field is the duplicate-field error, before its value is read; at the end a missing
//     "origin" is reported before a missing "direction";
//   - a sequence that ends early is the invalid-length error for 0 or 1 expecting
//     "struct Ray2d with 2 elements"; elements after the second are left unread;
//   - anything else is the invalid-type error expecting "struct Ray2d".

#include "kelvra_math/ray.hpp"
#include "kelvra_math/reflect/direction.hpp"

#include <kelvra_reflect/builtins/vecmath.hpp>
#include <kelvra_reflect/declare/struct_ops.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <platform/serial/form.hpp>

namespace kelvra_math::ray {

inline constexpr kelvra_reflect::Traits RAY_TRAITS =
    kelvra_reflect::Traits::PartialEq | kelvra_reflect::Traits::Clone | kelvra_reflect::Traits::Debug;

KELVRA_REFLECT_STRUCT(Ray2d, KELVRA_NAMED_PATH("kelvra_math::ray", "Ray2d"), RAY_TRAITS,
                      field("origin", &Ray2d::origin), field("direction", &Ray2d::direction))
KELVRA_REFLECT_STRUCT(Ray3d, KELVRA_NAMED_PATH("kelvra_math::ray", "Ray3d"), RAY_TRAITS,
                      field("origin", &Ray3d::origin), field("direction", &Ray3d::direction))

}  // namespace kelvra_math::ray

#define KELVRA_MATH_RAY_GLUE(TYPE)                                            \
  template <>                                                                 \
  struct kelvra_reflect::GetTypeRegistration<kelvra_math::ray::TYPE>          \
      : kelvra_reflect::DeclaredRegistration<kelvra_math::ray::TYPE> {        \
    static TypeRegistration get_type_registration();                          \
  };                                                                          \
  template <>                                                                 \
  struct platform::serial::Form<kelvra_math::ray::TYPE> {                     \
    static Status write(const kelvra_math::ray::TYPE& value, Writer& writer); \
    static Result<kelvra_math::ray::TYPE> read(Reader& reader);               \
  };

KELVRA_MATH_RAY_GLUE(Ray2d)
KELVRA_MATH_RAY_GLUE(Ray3d)

#undef KELVRA_MATH_RAY_GLUE
