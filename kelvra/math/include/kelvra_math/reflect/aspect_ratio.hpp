#pragma once

// Reflection of AspectRatio: the tuple struct
// "kelvra_math::aspect_ratio::AspectRatio" with one f32 field (index 0), the
// ratio, stored as given: reflection does not check it, so a zero, infinite or
// NaN ratio can come in this way.
//
// - Equality: only with a concrete AspectRatio, by float equality (a NaN ratio
//   is unequal to itself); anything else is unequal.
// - No reflected hash. Debug text: "AspectRatio(1.5)".
// - from_reflect: any tuple struct whose field 0 is exactly an f32.
// - Registration: ReflectFromPtr, then ReflectFromReflect; no default and no
//   text form of its own (the typed reader reads it as a tuple struct). The
//   dependency is f32. A start-up node registers it.
//
// The operations are compiled once, in the library; this header only names them.

#include "kelvra_math/aspect_ratio.hpp"

#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/type/registration.hpp>

#include <optional>

namespace kelvra_reflect {
template <class T>
struct GetTypeRegistration;
class TypeRegistry;
}  // namespace kelvra_reflect

namespace kelvra_math::aspect_ratio_reflect {

// What reflection may do that other code may not: reach the stored ratio and
// make a ratio without the validity check.
struct Access {
  static constexpr float AspectRatio::*RATIO = &AspectRatio::ratio_;
  static constexpr AspectRatio unchecked(float ratio) noexcept { return AspectRatio(ratio); }
};

extern const kelvra_reflect::ReflectTable ASPECT_RATIO_TABLE;

}  // namespace kelvra_math::aspect_ratio_reflect

namespace kelvra_math {

KELVRA_REFLECT_TUPLE_STRUCT(AspectRatio, KELVRA_NAMED_PATH("kelvra_math::aspect_ratio", "AspectRatio"),
                            Traits::Clone | Traits::PartialEq | Traits::Debug,
                            field(aspect_ratio_reflect::Access::RATIO))

}  // namespace kelvra_math

namespace kelvra_reflect {

template <>
struct Typed<kelvra_math::AspectRatio> {
  static const TypeInfo& type_info();
};
template <>
struct ReflectTableOf<kelvra_math::AspectRatio> {
  static constexpr const ReflectTable* get() {
    return &kelvra_math::aspect_ratio_reflect::ASPECT_RATIO_TABLE;
  }
};
template <>
struct FromReflect<kelvra_math::AspectRatio> {
  static std::optional<kelvra_math::AspectRatio> from_reflect(PartialReflectRef value);
};
template <>
struct GetTypeRegistration<kelvra_math::AspectRatio> {
  static TypeRegistration get_type_registration();
  static void register_type_dependencies(TypeRegistry& registry);
};

}  // namespace kelvra_reflect
