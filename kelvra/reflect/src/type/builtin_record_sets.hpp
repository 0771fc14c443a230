#pragma once

// The sets of records the built-in types register with, shared by the sources
// that hold their registrations (automatic_builtins.cpp, automatic_vecmath.cpp).

// The forms come first: whether a type has one is settled at its first use.
#include <platform/serial/base_values.hpp>
#include <platform/serial/path.hpp>
#include <platform/serial/vecmath.hpp>

#include <kelvra_reflect/type/automatic.hpp>
#include <kelvra_reflect/serial/deserialize.hpp>
#include <kelvra_reflect/serial/serialize.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <string>

namespace kelvra_reflect::builtin_records {

// The built-in types' records come in a few fixed sets, one function each; every set starts with the
// pointer views and the conversion from reflected data.

// Pointer views, conversion, serialisation and the default value: the primitives, the owned string,
// the duration, the owned file-system path and the UUID.
template <class T>
TypeRegistration pointer_conversion_serialisation_default() {
  TypeRegistration registration = TypeRegistration::of<T>();
  registration.insert(ReflectFromPtr::from_type<T>());
  registration.insert(ReflectFromReflect::from_type<T>());
  registration.insert(ReflectSerialize::from_type<T>());
  registration.insert(ReflectDeserialize::from_type<T>());
  registration.insert(ReflectDefault::from_type<T>());
  return registration;
}

// Pointer views, conversion, the default value, then serialisation: the vector-math types, the short
// string and the graph node index.
template <class T>
TypeRegistration pointer_conversion_default_serialisation(
    ReflectDefault made_default = ReflectDefault::from_type<T>()) {
  TypeRegistration registration = TypeRegistration::of<T>();
  registration.insert(ReflectFromPtr::from_type<T>());
  registration.insert(ReflectFromReflect::from_type<T>());
  registration.insert(made_default);
  registration.insert(ReflectDeserialize::from_type<T>());
  registration.insert(ReflectSerialize::from_type<T>());
  return registration;
}

// The rotation order's default is "YXZ", not the first variant a zeroed value would be.
inline TypeRegistration euler_rot_registration() {
  return pointer_conversion_default_serialisation<vecmath::EulerRot>(
      ReflectDefault{.create_default = &vecmath_reflect::euler_rot_default});
}

// Pointer views, conversion and serialisation, no default: the non-zero integers, the socket address,
// the operating-system string and the non-nil UUID.
template <class T>
TypeRegistration pointer_conversion_serialisation() {
  TypeRegistration registration = TypeRegistration::of<T>();
  registration.insert(ReflectFromPtr::from_type<T>());
  registration.insert(ReflectFromReflect::from_type<T>());
  registration.insert(ReflectSerialize::from_type<T>());
  registration.insert(ReflectDeserialize::from_type<T>());
  return registration;
}

// The copy-on-write text: reading first, then the pointer views, conversion and writing.
inline TypeRegistration cow_str_registration() {
  using platform::base::CowStr;
  TypeRegistration registration = TypeRegistration::of<CowStr>();
  registration.insert(ReflectDeserialize::from_type<CowStr>());
  registration.insert(ReflectFromPtr::from_type<CowStr>());
  registration.insert(ReflectFromReflect::from_type<CowStr>());
  registration.insert(ReflectSerialize::from_type<CowStr>());
  return registration;
}

// Pointer views and conversion alone: the type id, the full-range marker and the monotonic time point.
template <class T>
TypeRegistration pointer_conversion() {
  TypeRegistration registration = TypeRegistration::of<T>();
  registration.insert(ReflectFromPtr::from_type<T>());
  registration.insert(ReflectFromReflect::from_type<T>());
  return registration;
}

}  // namespace kelvra_reflect::builtin_records

#define KELVRA_BUILTIN_REGISTRATION_OF(TYPE, GROUP)                                                       \
  ::kelvra_reflect::TypeRegistration kelvra_reflect::GetTypeRegistration<TYPE>::get_type_registration() { \
    return ::kelvra_reflect::builtin_records::GROUP<TYPE>();                                              \
  }
