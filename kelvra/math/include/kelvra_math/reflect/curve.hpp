#pragma once

// Reflection and text form of the curve domain: the struct
// "kelvra_math::curve::interval::Interval" with the fields "start" and "end"
// (f32), its own equality, copies and its own debug text; no hash
// and no default. from_reflect needs both fields; neither it nor the text
// reader tests start < end. The registration carries the pointer views,
// conversion, writing and reading, and registers f32; it has a start-up node.
//
// Text form: the struct "Interval" with named fields in any order (keys
// "start" and "end" as strings or bytes, or the unsigned indices 0 and 1;
// other names, indices and single characters are skipped with their values)
// or a sequence of the two floats, start first.

#include "kelvra_math/curve.hpp"

#include <kelvra_reflect/declare/declare.hpp>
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

template <>
struct platform::serial::Form<kelvra_math::curve::Interval> {
  static Status write(const kelvra_math::curve::Interval& value, Writer& writer);
  static Result<kelvra_math::curve::Interval> read(Reader& reader);
};

namespace kelvra_reflect {

template <>
struct GetTypeRegistration<kelvra_math::curve::Interval> {
  static TypeRegistration get_type_registration() { return kelvra_math::curve::interval::interval_registration(); }
  static void register_type_dependencies(TypeRegistry& registry) {
    kelvra_math::curve::interval::register_interval_dependencies(registry);
  }
};

}  // namespace kelvra_reflect
