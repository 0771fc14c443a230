#pragma once

// Run-time reflection and the text form of the directions Dir2, Dir3, Dir3A and Dir4
// ("kelvra_math::direction::Dir3" and so on): tuple structs of one unnamed field, the vector.
//
// What differs from a declared tuple struct's generated operations:
//   - equality: only a concrete direction of the same type compares, with the type's own equality;
//     a dynamic tuple struct with the same numbers, or another direction type, is unequal;
//   - debug: "Dir3(Vec3(1.0, 0.0, 0.0))";
//   - no hash, no default.
// Applying, converting and reading never validate or normalise: a patch with (2, 0, 0) stores a
// vector of length 2, a text holding (0, 0, 0) reads as the zero vector.
//
// The registration carries, in this order, the pointer views, conversion from reflected data,
// writing and reading in the text form; registering a direction registers its vector type.
//
// Text form: the newtype struct "Dir3" around the vector's own tuple struct "Vec3(x, y, z)". Reading
// takes that newtype struct, or a sequence whose first element is the vector (an empty one is the
// invalid-length error for 0 expecting "tuple struct Dir3 with 1 element"; elements after the
// first are left unread); anything else is the invalid-type error expecting "tuple struct Dir3".

#include "kelvra_math/direction.hpp"

#include <kelvra_reflect/builtins/vecmath.hpp>
#include <kelvra_reflect/declare/struct_ops.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <platform/serial/form.hpp>

namespace kelvra_math::direction {

inline constexpr kelvra_reflect::Traits DIRECTION_TRAITS =
    kelvra_reflect::Traits::PartialEq | kelvra_reflect::Traits::Clone | kelvra_reflect::Traits::Debug;

KELVRA_REFLECT_TUPLE_STRUCT(Dir2, KELVRA_NAMED_PATH("kelvra_math::direction", "Dir2"), DIRECTION_TRAITS,
                            field(&Dir2::vec_))
KELVRA_REFLECT_TUPLE_STRUCT(Dir3, KELVRA_NAMED_PATH("kelvra_math::direction", "Dir3"), DIRECTION_TRAITS,
                            field(&Dir3::vec_))
KELVRA_REFLECT_TUPLE_STRUCT(Dir3A, KELVRA_NAMED_PATH("kelvra_math::direction", "Dir3A"), DIRECTION_TRAITS,
                            field(&Dir3A::vec_))
KELVRA_REFLECT_TUPLE_STRUCT(Dir4, KELVRA_NAMED_PATH("kelvra_math::direction", "Dir4"), DIRECTION_TRAITS,
                            field(&Dir4::vec_))

}  // namespace kelvra_math::direction

#define KELVRA_MATH_DIRECTION_GLUE(TYPE)                                            \
  template <>                                                                       \
  struct kelvra_reflect::GetTypeRegistration<kelvra_math::direction::TYPE>          \
      : kelvra_reflect::DeclaredRegistration<kelvra_math::direction::TYPE> {        \
    static TypeRegistration get_type_registration();                                \
  };                                                                                \
  template <>                                                                       \
  struct platform::serial::Form<kelvra_math::direction::TYPE> {                     \
    static Status write(const kelvra_math::direction::TYPE& value, Writer& writer); \
    static Result<kelvra_math::direction::TYPE> read(Reader& reader);               \
  };

KELVRA_MATH_DIRECTION_GLUE(Dir2)
KELVRA_MATH_DIRECTION_GLUE(Dir3)
KELVRA_MATH_DIRECTION_GLUE(Dir3A)
KELVRA_MATH_DIRECTION_GLUE(Dir4)

#undef KELVRA_MATH_DIRECTION_GLUE
