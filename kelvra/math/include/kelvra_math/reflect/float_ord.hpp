#pragma once

// Reflection of FloatOrd: the tuple struct "kelvra_math::float_ord::FloatOrd"
// with one f32 field (index 0).
//
// - Equality: only with a concrete FloatOrd, by FloatOrd's own equality (a NaN
//   equals any NaN); anything else, a dynamic value included, is unequal.
// - Hash: the reflection hasher fed FloatOrd's type id and `hash_bits()`, so
//   equal values hash alike and the hash is the same in every run.
// - Debug text: "FloatOrd(" and the float's debug text and ")", as "FloatOrd(NaN)".
// - from_reflect: any tuple struct whose field 0 is exactly an f32.
// - Registration: ReflectFromPtr, then ReflectFromReflect; no default and no
//   text form of its own (the typed reader reads it as a tuple struct). The
//   dependency is f32. A start-up node registers it.
//
// The operations are compiled once, in the library; this header only names them.

#include "kelvra_math/float_ord.hpp"

#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/type/registration.hpp>

#include <optional>

namespace kelvra_reflect {
template <class T>
struct GetTypeRegistration;
class TypeRegistry;
}  // namespace kelvra_reflect

namespace kelvra_math {

KELVRA_REFLECT_TUPLE_STRUCT(FloatOrd, KELVRA_NAMED_PATH("kelvra_math::float_ord", "FloatOrd"),
                            Traits::Clone | Traits::PartialEq | Traits::Hash | Traits::Debug,
                            field(&FloatOrd::value))

}  // namespace kelvra_math

namespace kelvra_math::float_ord_reflect {
extern const kelvra_reflect::ReflectTable FLOAT_ORD_TABLE;
}  // namespace kelvra_math::float_ord_reflect

namespace kelvra_reflect {

template <>
struct Typed<kelvra_math::FloatOrd> {
  static const TypeInfo& type_info();
};
template <>
struct ReflectTableOf<kelvra_math::FloatOrd> {
  static constexpr const ReflectTable* get() { return &kelvra_math::float_ord_reflect::FLOAT_ORD_TABLE; }
};
template <>
struct FromReflect<kelvra_math::FloatOrd> {
  static std::optional<kelvra_math::FloatOrd> from_reflect(PartialReflectRef value);
};
template <>
struct GetTypeRegistration<kelvra_math::FloatOrd> {
  static TypeRegistration get_type_registration();
  static void register_type_dependencies(TypeRegistry& registry);
};

}  // namespace kelvra_reflect
