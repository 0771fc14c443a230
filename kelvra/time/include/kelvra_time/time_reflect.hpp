#pragma once

// Reflection of the clocks and their contexts. Apart from time.hpp so that
// code that only runs the clocks does not compile the reflection machinery.
//
// - The contexts `Real`, `Virtual` and `Fixed` reflect as structs under
//   "kelvra_time::real::Real", "kelvra_time::virt::Virtual" and
//   "kelvra_time::fixed::Fixed", fields in declaration order. Only `Real` has
//   a default: it is built from any struct (missing or unconvertible fields
//   keep their defaults, `startup` being the instant of the conversion) and
//   carries `ReflectDefault`; `Virtual` and `Fixed` are built only from a
//   struct in which every field is present and converts. Each has a start-up
//   registration node.
// - The clocks `Time<T>` reflect as structs of their eleven fields under
//   "kelvra_time::time::Time<" + the context's path + ">" (the generic clock's
//   context is the unit value: "kelvra_time::time::Time<()>"), with one type
//   parameter "T" whose default is the unit type. A clock is built from any
//   struct, starting from its default. The clocks have no start-up node:
//   `register_clock_types` registers the four.

#include "kelvra_time/time.hpp"

#include <kelvra_reflect/type/type_registry.hpp>

#include "kelvra_ecs/reflect/resource.hpp"

namespace kelvra_time {

namespace real {
KELVRA_REFLECT_STRUCT(Real, KELVRA_NAMED_PATH("kelvra_time::real", "Real"), Traits::Default | Traits::Clone,
                      field("startup", &Real::startup), field("first_update", &Real::first_update),
                      field("last_update", &Real::last_update))
}  // namespace real

namespace virt {
KELVRA_REFLECT_STRUCT(Virtual, KELVRA_NAMED_PATH("kelvra_time::virt", "Virtual"), Traits::Clone,
                      field("max_delta", &Virtual::max_delta), field("paused", &Virtual::paused),
                      field("relative_speed", &Virtual::relative_speed),
                      field("effective_speed", &Virtual::effective_speed))
}  // namespace virt

namespace fixed {
KELVRA_REFLECT_STRUCT(Fixed, KELVRA_NAMED_PATH("kelvra_time::fixed", "Fixed"), Traits::Clone,
                      field("timestep", &Fixed::timestep), field("overstep", &Fixed::overstep))
}  // namespace fixed

namespace time {

inline constexpr kelvra_reflect::NamedPath TIME_PATH = KELVRA_NAMED_PATH("kelvra_time::time", "Time");

// The clock's declaration: every field, in order. Its path is the generic
// one below; its type information adds the type parameter.
template <class T>
struct ClockReflection {
  using Clock = Time<T>;

  static constexpr auto declaration() {
    using namespace kelvra_reflect::declaration_names;
    return kelvra_reflect::make_declaration<Clock>(
        kelvra_reflect::Shape::Struct, INHERIT_PATH, Traits::Default, field("context", &Clock::context_),
        field("wrap_period", &Clock::wrap_period_), field("delta", &Clock::delta_),
        field("delta_secs", &Clock::delta_secs_), field("delta_secs_f64", &Clock::delta_secs_f64_),
        field("elapsed", &Clock::elapsed_), field("elapsed_secs", &Clock::elapsed_secs_),
        field("elapsed_secs_f64", &Clock::elapsed_secs_f64_),
        field("elapsed_wrapped", &Clock::elapsed_wrapped_),
        field("elapsed_secs_wrapped", &Clock::elapsed_secs_wrapped_),
        field("elapsed_secs_wrapped_f64", &Clock::elapsed_secs_wrapped_f64_));
  }
};

// The tag of the one type-information cell all clocks share.
struct ClockInfoDefinition;

template <class T>
constexpr auto kelvra_reflect_declaration(kelvra_reflect::DeclTag<Time<T>>) {
  return ClockReflection<T>::declaration();
}

}  // namespace time

// Registers `Time<>`, `Time<Real>`, `Time<Virtual>` and `Time<Fixed>`, in this
// order, each with its field types.
void register_clock_types(kelvra_reflect::TypeRegistry& registry);

}  // namespace kelvra_time

namespace kelvra_reflect {

template <class T>
struct TypePath<kelvra_time::Time<T>>
    : GenericTypePath<kelvra_time::Time<T>, kelvra_time::time::TIME_PATH, T> {};

template <class T>
struct Typed<kelvra_time::Time<T>> {
  static const TypeInfo& type_info() {
    using Clock = kelvra_time::Time<T>;
    return generic_type_info<kelvra_time::time::ClockInfoDefinition, Clock>([] {
      const TypeInfo fields = declare_detail::build_type_info<Clock>();
      StructInfo info = *fields.as_struct();
      return TypeInfo(std::move(info).with_generics(
          Generics{GenericInfo{TypeParamInfo::of<T>("T").with_default(Type::of<std::tuple<>>())}}));
    });
  }
};

// A clock's registration: its declared type data with the resource function table between the
// conversion from reflected data and the default value.
template <class T>
struct GetTypeRegistration<kelvra_time::Time<T>> : DeclaredRegistration<kelvra_time::Time<T>> {
  static TypeRegistration get_type_registration() {
    using Clock = kelvra_time::Time<T>;
    TypeRegistration registration = TypeRegistration::of<Clock>();
    registration.insert(ReflectFromPtr::from_type<Clock>());
    registration.insert(ReflectFromReflect::from_type<Clock>());
    registration.insert(kelvra_ecs::reflect::ReflectResource::from_type<Clock>());
    registration.insert(ReflectDefault::from_type<Clock>());
    return registration;
  }
};

}  // namespace kelvra_reflect
