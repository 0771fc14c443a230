// The registrations of the built-in types and their start-up nodes.
//
// Each built-in type declared with KELVRA_BUILTIN_REGISTRATION gets its `get_type_registration` here,
// one line naming its set of records; every built-in type except the unit value also gets one
// start-up node. Adding a built-in type T is two lines here (and KELVRA_BUILTIN_REGISTRATION(T) in
// the header that reflects it):
//   KELVRA_BUILTIN_REGISTRATION_OF(T, pointer_conversion_default_serialisation)
//   KELVRA_REGISTER_FOR_REFLECTION(T);

#include <kelvra_reflect/automatic.hpp>
#include <kelvra_reflect/serial/deserialize.hpp>
#include <kelvra_reflect/serial/serialize.hpp>
#include <kelvra_reflect/type_registry.hpp>

#include <string>

namespace kelvra_reflect {

namespace {

// The built-in types' records come in a few fixed sets, one function each; every set starts with the
// pointer views and the conversion from reflected data. The serialisation records go at the spots
// marked SERIALISATION RECORDS, in the order each comment gives; the sets not yet used by any type
// still mark them only.

// Pointer views, conversion, serialisation and the default value: the primitives and the owned string
// (and, once reflected, the duration, the owned file-system path and the UUID).
template <class T>
TypeRegistration pointer_conversion_serialisation_default() {
  TypeRegistration registration = TypeRegistration::of<T>();
  registration.insert(ReflectFromPtr::from_type<T>());
  registration.insert(ReflectFromReflect::from_type<T>());
  // SERIALISATION RECORDS: ReflectSerialize, then ReflectDeserialize, made for T.
  registration.insert(ReflectSerialize::from_type<T>());
  registration.insert(ReflectDeserialize::from_type<T>());
  registration.insert(ReflectDefault::from_type<T>());
  return registration;
}

// Pointer views, conversion, the default value, then serialisation: the vector-math types and
// EulerRot once reflected (the short string and the graph node index take the same records).
template <class T>
[[maybe_unused]] TypeRegistration pointer_conversion_default_serialisation() {
  TypeRegistration registration = TypeRegistration::of<T>();
  registration.insert(ReflectFromPtr::from_type<T>());
  registration.insert(ReflectFromReflect::from_type<T>());
  registration.insert(ReflectDefault::from_type<T>());
  // SERIALISATION RECORDS: ReflectDeserialize, then ReflectSerialize, made for T.
  return registration;
}

// Pointer views, conversion and serialisation, no default: the non-zero integers, the socket address,
// the operating-system string, the non-nil UUID and the copy-on-write text once reflected.
template <class T>
[[maybe_unused]] TypeRegistration pointer_conversion_serialisation() {
  TypeRegistration registration = TypeRegistration::of<T>();
  registration.insert(ReflectFromPtr::from_type<T>());
  registration.insert(ReflectFromReflect::from_type<T>());
  // SERIALISATION RECORDS: ReflectSerialize, then ReflectDeserialize, made for T.
  return registration;
}

// Pointer views and conversion alone: the type id, the full-range marker and the monotonic time point
// once reflected.
template <class T>
[[maybe_unused]] TypeRegistration pointer_conversion() {
  TypeRegistration registration = TypeRegistration::of<T>();
  registration.insert(ReflectFromPtr::from_type<T>());
  registration.insert(ReflectFromReflect::from_type<T>());
  return registration;
}

}  // namespace

}  // namespace kelvra_reflect

#define KELVRA_BUILTIN_REGISTRATION_OF(TYPE, GROUP)                                                       \
  ::kelvra_reflect::TypeRegistration kelvra_reflect::GetTypeRegistration<TYPE>::get_type_registration() { \
    return ::kelvra_reflect::GROUP<TYPE>();                                                               \
  }

KELVRA_BUILTIN_REGISTRATION_OF(bool, pointer_conversion_serialisation_default)
KELVRA_BUILTIN_REGISTRATION_OF(char32_t, pointer_conversion_serialisation_default)
KELVRA_BUILTIN_REGISTRATION_OF(kelvra_reflect::u8, pointer_conversion_serialisation_default)
KELVRA_BUILTIN_REGISTRATION_OF(kelvra_reflect::u16, pointer_conversion_serialisation_default)
KELVRA_BUILTIN_REGISTRATION_OF(kelvra_reflect::u32, pointer_conversion_serialisation_default)
KELVRA_BUILTIN_REGISTRATION_OF(kelvra_reflect::u64, pointer_conversion_serialisation_default)
KELVRA_BUILTIN_REGISTRATION_OF(kelvra_reflect::u128, pointer_conversion_serialisation_default)
KELVRA_BUILTIN_REGISTRATION_OF(kelvra_reflect::usize, pointer_conversion_serialisation_default)
KELVRA_BUILTIN_REGISTRATION_OF(kelvra_reflect::i8, pointer_conversion_serialisation_default)
KELVRA_BUILTIN_REGISTRATION_OF(kelvra_reflect::i16, pointer_conversion_serialisation_default)
KELVRA_BUILTIN_REGISTRATION_OF(kelvra_reflect::i32, pointer_conversion_serialisation_default)
KELVRA_BUILTIN_REGISTRATION_OF(kelvra_reflect::i64, pointer_conversion_serialisation_default)
KELVRA_BUILTIN_REGISTRATION_OF(kelvra_reflect::i128, pointer_conversion_serialisation_default)
KELVRA_BUILTIN_REGISTRATION_OF(kelvra_reflect::isize, pointer_conversion_serialisation_default)
KELVRA_BUILTIN_REGISTRATION_OF(kelvra_reflect::f32, pointer_conversion_serialisation_default)
KELVRA_BUILTIN_REGISTRATION_OF(kelvra_reflect::f64, pointer_conversion_serialisation_default)
KELVRA_BUILTIN_REGISTRATION_OF(std::string, pointer_conversion_serialisation_default)

#undef KELVRA_BUILTIN_REGISTRATION_OF

// The start-up nodes of the built-in types, one per type.
KELVRA_REGISTER_FOR_REFLECTION(bool);
KELVRA_REGISTER_FOR_REFLECTION(char32_t);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_reflect::u8);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_reflect::u16);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_reflect::u32);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_reflect::u64);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_reflect::u128);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_reflect::usize);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_reflect::i8);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_reflect::i16);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_reflect::i32);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_reflect::i64);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_reflect::i128);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_reflect::isize);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_reflect::f32);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_reflect::f64);
KELVRA_REGISTER_FOR_REFLECTION(std::string);
