// The registrations of the built-in types and their start-up nodes.
//
// Each built-in type declared with KELVRA_BUILTIN_REGISTRATION gets its `get_type_registration` here,
// one line naming its set of records; every built-in type except the unit value also gets one
// start-up node. Adding a built-in type T is two lines here (and KELVRA_BUILTIN_REGISTRATION(T) in
// the header that reflects it):
//   KELVRA_BUILTIN_REGISTRATION_OF(T, pointer_conversion_default_serialisation)
//   KELVRA_REGISTER_FOR_REFLECTION(T);

// The forms come first: whether a type has one is settled at its first use.
#include <platform/serial/base_values.hpp>
#include <platform/serial/path.hpp>
#include <platform/serial/vecmath.hpp>

#include <kelvra_reflect/automatic.hpp>
#include <kelvra_reflect/serial/deserialize.hpp>
#include <kelvra_reflect/serial/serialize.hpp>
#include <kelvra_reflect/type_registry.hpp>

#include <string>

namespace kelvra_reflect {

namespace {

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
TypeRegistration euler_rot_registration() {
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
TypeRegistration cow_str_registration() {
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
KELVRA_BUILTIN_REGISTRATION_OF(kelvra_reflect::Duration, pointer_conversion_serialisation_default)
KELVRA_BUILTIN_REGISTRATION_OF(std::filesystem::path, pointer_conversion_serialisation_default)
KELVRA_BUILTIN_REGISTRATION_OF(platform::base::Uuid, pointer_conversion_serialisation_default)
KELVRA_BUILTIN_REGISTRATION_OF(platform::base::SmolStr, pointer_conversion_default_serialisation)
KELVRA_BUILTIN_REGISTRATION_OF(platform::base::NodeIndex, pointer_conversion_default_serialisation)
KELVRA_BUILTIN_REGISTRATION_OF(platform::base::SocketAddr, pointer_conversion_serialisation)
KELVRA_BUILTIN_REGISTRATION_OF(platform::base::OsString, pointer_conversion_serialisation)
KELVRA_BUILTIN_REGISTRATION_OF(platform::base::NonNilUuid, pointer_conversion_serialisation)
KELVRA_BUILTIN_REGISTRATION_OF(kelvra_reflect::TypeId, pointer_conversion)
KELVRA_BUILTIN_REGISTRATION_OF(platform::base::RangeFull, pointer_conversion)
KELVRA_BUILTIN_REGISTRATION_OF(kelvra_reflect::Instant, pointer_conversion)

::kelvra_reflect::TypeRegistration
kelvra_reflect::GetTypeRegistration<platform::base::CowStr>::get_type_registration() {
  return cow_str_registration();
}
::kelvra_reflect::TypeRegistration
kelvra_reflect::GetTypeRegistration<vecmath::EulerRot>::get_type_registration() {
  return euler_rot_registration();
}

#define KELVRA_NON_ZERO_REGISTRATION(INTEGER)                                      \
  KELVRA_BUILTIN_REGISTRATION_OF(platform::base::NonZero<kelvra_reflect::INTEGER>, \
                                 pointer_conversion_serialisation)                 \
  KELVRA_REGISTER_FOR_REFLECTION(platform::base::NonZero<kelvra_reflect::INTEGER>);
KELVRA_FOR_EACH_NON_ZERO_INTEGER(KELVRA_NON_ZERO_REGISTRATION)
#undef KELVRA_NON_ZERO_REGISTRATION

#define KELVRA_VECMATH_REGISTRATION(TYPE)                                                 \
  KELVRA_BUILTIN_REGISTRATION_OF(vecmath::TYPE, pointer_conversion_default_serialisation) \
  KELVRA_REGISTER_FOR_REFLECTION(vecmath::TYPE);
KELVRA_FOR_EACH_VECMATH_TYPE(KELVRA_VECMATH_REGISTRATION)
#undef KELVRA_VECMATH_REGISTRATION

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
KELVRA_REGISTER_FOR_REFLECTION(kelvra_reflect::Duration);
KELVRA_REGISTER_FOR_REFLECTION(std::filesystem::path);
KELVRA_REGISTER_FOR_REFLECTION(platform::base::Uuid);
KELVRA_REGISTER_FOR_REFLECTION(platform::base::SmolStr);
KELVRA_REGISTER_FOR_REFLECTION(platform::base::NodeIndex);
KELVRA_REGISTER_FOR_REFLECTION(platform::base::SocketAddr);
KELVRA_REGISTER_FOR_REFLECTION(platform::base::OsString);
KELVRA_REGISTER_FOR_REFLECTION(platform::base::NonNilUuid);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_reflect::TypeId);
KELVRA_REGISTER_FOR_REFLECTION(platform::base::RangeFull);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_reflect::Instant);
KELVRA_REGISTER_FOR_REFLECTION(vecmath::EulerRot);
