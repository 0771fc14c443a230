// The rectangles' registrations: pointer views, conversion, default, writing, reading.

#include "kelvra_math/reflect/rects.hpp"

#include <kelvra_reflect/declare/struct_ops.hpp>
#include <kelvra_reflect/serial/deserialize.hpp>
#include <kelvra_reflect/serial/serialize.hpp>
#include <kelvra_reflect/type/type_data.hpp>

namespace kelvra_math::rects_reflect {

namespace {

// One body for the three rectangle types, so a capability added here reaches all of them. The
// using directive stays inside the function and does not spread reflection names through the
// namespace.
template <class R>
kelvra_reflect::TypeRegistration rects_registration() {
  using namespace kelvra_reflect;
  TypeRegistration registration = TypeRegistration::of<R>();
  registration.insert(ReflectFromPtr::from_type<R>());
  registration.insert(ReflectFromReflect::from_type<R>());
  registration.insert(ReflectDefault::from_type<R>());
  registration.insert(ReflectSerialize::from_type<R>());
  registration.insert(ReflectDeserialize::from_type<R>());
  return registration;
}

}  // namespace

// The template is local to this source, so these plain functions are what other code can link
// against, one for each type.
kelvra_reflect::TypeRegistration rect_registration() { return rects_registration<Rect>(); }
kelvra_reflect::TypeRegistration irect_registration() { return rects_registration<IRect>(); }
kelvra_reflect::TypeRegistration urect_registration() { return rects_registration<URect>(); }

}  // namespace kelvra_math::rects_reflect
