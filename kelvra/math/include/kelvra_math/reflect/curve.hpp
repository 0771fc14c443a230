#pragma once

// Reflection and text form of the curve domain: the struct
// "kelvra_math::curve::interval::Interval" with the fields "start" and "end"
// (f32), its own equality, copies and its own debug text; no hash
// and no default. from_reflect needs both fields; neither it nor the text
// reader tests start < end. The registration carries the pointer views,
// conversion, writing and reading, and registers f32; it has a start-up node.
//
// The chunked core of T reflects as the struct
// "kelvra_math::curve::cores::ChunkedUnevenCore<" + T's path + ">" with the
// fields "times" (list of f32) and "values" (list of T), the constant curve
// as "kelvra_math::curve::adaptors::ConstantCurve<" + T's path + ">" with
// "domain" and "value"; both with the generic struct behaviours, the pointer
// views and conversion, and no start-up node (they are field types of the
// animation curves). Neither conversion tests a core's invariants.
//
// Text form: the struct "Interval" with named fields in any order (keys
// "start" and "end" as strings or bytes, or the unsigned indices 0 and 1;
// other names, indices and single characters are skipped with their values)
// or a sequence of the two floats, start first.

#include "kelvra_math/curve.hpp"

#include <kelvra_reflect/builtins/primitives.hpp>
#include <kelvra_reflect/builtins/vecmath.hpp>
#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/kinds/list.hpp>
#include <kelvra_reflect/type/registration.hpp>

#include <platform/serial/form.hpp>

namespace kelvra_reflect {
class TypeRegistry;
template <class T>
struct GetTypeRegistration;
}  // namespace kelvra_reflect

namespace kelvra_math::curve::interval {

KELVRA_REFLECT_STRUCT(Interval, KELVRA_NAMED_PATH("kelvra_math::curve::interval", "Interval"),
                      Traits::PartialEq | Traits::Clone | Traits::Debug, field("start", &Interval::start_),
                      field("end", &Interval::end_))

kelvra_reflect::TypeRegistration interval_registration();
void register_interval_dependencies(kelvra_reflect::TypeRegistry& registry);

}  // namespace kelvra_math::curve::interval

namespace kelvra_math::curve::cores {

inline constexpr kelvra_reflect::NamedPath CHUNKED_UNEVEN_CORE_PATH =
    KELVRA_NAMED_PATH("kelvra_math::curve::cores", "ChunkedUnevenCore");

template <class T>
struct ChunkedUnevenCoreFields {
  static constexpr auto TIMES = &ChunkedUnevenCore<T>::times_;
  static constexpr auto VALUES = &ChunkedUnevenCore<T>::values_;
};

template <class T>
constexpr auto kelvra_reflect_declaration(kelvra_reflect::DeclTag<ChunkedUnevenCore<T>>) {
  using namespace kelvra_reflect::declaration_names;
  return kelvra_reflect::make_declaration<ChunkedUnevenCore<T>>(
      kelvra_reflect::Shape::Struct, INHERIT_PATH, Traits::None, field("times", ChunkedUnevenCoreFields<T>::TIMES),
      field("values", ChunkedUnevenCoreFields<T>::VALUES));
}

}  // namespace kelvra_math::curve::cores

namespace kelvra_math::curve::adaptors {

inline constexpr kelvra_reflect::NamedPath CONSTANT_CURVE_PATH =
    KELVRA_NAMED_PATH("kelvra_math::curve::adaptors", "ConstantCurve");

template <class T>
struct ConstantCurveFields {
  static constexpr auto DOMAIN = &ConstantCurve<T>::domain_;
  static constexpr auto VALUE = &ConstantCurve<T>::value_;
};

template <class T>
constexpr auto kelvra_reflect_declaration(kelvra_reflect::DeclTag<ConstantCurve<T>>) {
  using namespace kelvra_reflect::declaration_names;
  return kelvra_reflect::make_declaration<ConstantCurve<T>>(kelvra_reflect::Shape::Struct, INHERIT_PATH,
                                                            Traits::None, field("domain", ConstantCurveFields<T>::DOMAIN),
                                                            field("value", ConstantCurveFields<T>::VALUE));
}

}  // namespace kelvra_math::curve::adaptors

template <>
struct platform::serial::Form<kelvra_math::curve::Interval> {
  static Status write(const kelvra_math::curve::Interval& value, Writer& writer);
  static Result<kelvra_math::curve::Interval> read(Reader& reader);
};

namespace kelvra_reflect {

template <class T>
struct TypePath<kelvra_math::curve::ChunkedUnevenCore<T>>
    : GenericTypePath<kelvra_math::curve::ChunkedUnevenCore<T>, kelvra_math::curve::cores::CHUNKED_UNEVEN_CORE_PATH,
                      T> {};
template <class T>
struct TypePath<kelvra_math::curve::ConstantCurve<T>>
    : GenericTypePath<kelvra_math::curve::ConstantCurve<T>, kelvra_math::curve::adaptors::CONSTANT_CURVE_PATH, T> {
};

template <>
struct GetTypeRegistration<kelvra_math::curve::Interval> {
  static TypeRegistration get_type_registration() { return kelvra_math::curve::interval::interval_registration(); }
  static void register_type_dependencies(TypeRegistry& registry) {
    kelvra_math::curve::interval::register_interval_dependencies(registry);
  }
};

}  // namespace kelvra_reflect
