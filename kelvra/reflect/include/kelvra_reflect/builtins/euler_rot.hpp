#pragma once

// Reflection of the Euler rotation order vecmath::EulerRot: an enum of 24 unit variants, named as
// declared ("ZYX" .. "XZXEx"), the variant index being the stored value. Path "vecmath::EulerRot".
//
// A value applies and converts by variant name alone (the index is never consulted); equality
// holds only against an EulerRot of the same variant; the hash is the enum hash (type id, variant
// name, unit shape); debug writes the variant name. Converting an enum whose variant name is none
// of the 24 is a broken invariant of the caller and stops the program.
//
// The operations are compiled once, in the library.

#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/kinds/enums.hpp>

#include <platform/vecmath/euler.hpp>

#include <optional>
#include <string_view>

namespace kelvra_reflect {

namespace vecmath_reflect {

inline constexpr NamedPath EULER_ROT_PATH = KELVRA_NAMED_PATH("vecmath", "EulerRot");

// The serialised form: a unit variant of the enum "EulerRot", written with its index and name and
// read by name (or index). What a reader reports it expected: the enum, a variant name, an index.
inline constexpr std::string_view EULER_ROT_SERIAL_NAME = "EulerRot";
inline constexpr std::string_view EULER_ROT_EXPECTING = "an EulerRot enum";
inline constexpr std::string_view EULER_ROT_EXPECTING_VARIANT = "a variant identifier";
inline constexpr std::string_view EULER_ROT_EXPECTING_INDEX = "variant index 0 <= i < 24";

extern const ReflectTable EULER_ROT_TABLE;
extern const EnumTable EULER_ROT_ENUM_TABLE;
const TypeInfo& euler_rot_type_info();
std::optional<vecmath::EulerRot> euler_rot_from_reflect(PartialReflectRef value);
// The default order, YXZ, boxed: what the type's ReflectDefault builds (a value-initialised
// EulerRot is ZYX, so the generic default does not serve).
ReflectBox euler_rot_default();

}  // namespace vecmath_reflect

template <>
struct TypePath<vecmath::EulerRot> : NamedTypePath<vecmath_reflect::EULER_ROT_PATH> {};

template <>
struct Typed<vecmath::EulerRot> {
  static const TypeInfo& type_info() { return vecmath_reflect::euler_rot_type_info(); }
};

template <>
struct ReflectTableOf<vecmath::EulerRot> {
  static constexpr const ReflectTable* get() { return &vecmath_reflect::EULER_ROT_TABLE; }
};

template <>
struct FromReflect<vecmath::EulerRot> {
  static std::optional<vecmath::EulerRot> from_reflect(PartialReflectRef value) {
    return vecmath_reflect::euler_rot_from_reflect(value);
  }
};

}  // namespace kelvra_reflect
