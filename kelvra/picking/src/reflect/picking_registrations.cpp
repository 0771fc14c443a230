// The registrations of the picking types that are written out by hand: the pointer views and
// conversion first, then the component or resource operations, then the default.

#include "kelvra_picking/reflect/hover.hpp"
#include "kelvra_picking/reflect/input.hpp"
#include "kelvra_picking/reflect/picking.hpp"
#include "kelvra_picking/reflect/pointer.hpp"

#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_ecs/reflect/resource.hpp>
#include <kelvra_reflect/type/type_data.hpp>

namespace kelvra_picking::reflect_detail {
namespace {

using kelvra_reflect::ReflectDefault;
using kelvra_reflect::ReflectFromPtr;
using kelvra_reflect::ReflectFromReflect;
using kelvra_reflect::TypeRegistration;

// The base that both kinds of hand-written registration in this file can start from. Used alone it
// leaves out `ReflectDefault`, which suits `PointerButton` and `PressDirection`: their descriptors
// in unit_enums_reflect.cpp set `DEFAULT` to false.
template <class T>
TypeRegistration plain_registration() {
  TypeRegistration registration = TypeRegistration::of<T>();
  registration.insert(ReflectFromPtr::from_type<T>());
  registration.insert(ReflectFromReflect::from_type<T>());
  return registration;
}

// For resources only; the component counterpart, `default_component_registration`, comes from the
// ECS library. `R` needs a default value, because `ReflectDefault` is built from the type.
template <class R>
TypeRegistration default_resource_registration() {
  // Starting from the plain registration keeps the pointer view and the conversion ahead of the
  // resource operations and the default.
  TypeRegistration registration = plain_registration<R>();
  registration.insert(kelvra_ecs::reflect::ReflectResource::from_type<R>());
  registration.insert(ReflectDefault::from_type<R>());
  return registration;
}

}  // namespace
}  // namespace kelvra_picking::reflect_detail

using kelvra_ecs::reflect::default_component_registration;
using kelvra_picking::reflect_detail::default_resource_registration;
using kelvra_picking::reflect_detail::plain_registration;

// These are members of full specialisations declared in the reflect headers, so the definitions
// take no `template <>` of their own; adding one does not compile.
kelvra_reflect::TypeRegistration
kelvra_reflect::GetTypeRegistration<kelvra_picking::pointer::PointerButton>::get_type_registration() {
  return plain_registration<kelvra_picking::pointer::PointerButton>();
}

kelvra_reflect::TypeRegistration
kelvra_reflect::GetTypeRegistration<kelvra_picking::pointer::PressDirection>::get_type_registration() {
  return plain_registration<kelvra_picking::pointer::PressDirection>();
}

// Only type data is set up here. The components that a `PointerId` requires are named separately,
// in `PointerId::register_required_components`.
kelvra_reflect::TypeRegistration
kelvra_reflect::GetTypeRegistration<kelvra_picking::pointer::PointerId>::get_type_registration() {
  return default_component_registration<kelvra_picking::pointer::PointerId>();
}

kelvra_reflect::TypeRegistration
kelvra_reflect::GetTypeRegistration<kelvra_picking::pointer::PointerPress>::get_type_registration() {
  return default_component_registration<kelvra_picking::pointer::PointerPress>();
}

// The type has no reflected field, yet it gets the same component operations and default as the
// other pointer components.
kelvra_reflect::TypeRegistration
kelvra_reflect::GetTypeRegistration<kelvra_picking::pointer::PointerLocation>::get_type_registration() {
  return default_component_registration<kelvra_picking::pointer::PointerLocation>();
}

kelvra_reflect::TypeRegistration
kelvra_reflect::GetTypeRegistration<kelvra_picking::pointer::PointerInteraction>::get_type_registration() {
  return default_component_registration<kelvra_picking::pointer::PointerInteraction>();
}

// Also a unit enum, but unlike `PointerButton` and `PressDirection` it is a component and has a
// default, so the plain registration would not be enough.
kelvra_reflect::TypeRegistration
kelvra_reflect::GetTypeRegistration<kelvra_picking::hover::PickingInteraction>::get_type_registration() {
  return default_component_registration<kelvra_picking::hover::PickingInteraction>();
}

kelvra_reflect::TypeRegistration
kelvra_reflect::GetTypeRegistration<kelvra_picking::hover::Hovered>::get_type_registration() {
  return default_component_registration<kelvra_picking::hover::Hovered>();
}

kelvra_reflect::TypeRegistration
kelvra_reflect::GetTypeRegistration<kelvra_picking::hover::DirectlyHovered>::get_type_registration() {
  return default_component_registration<kelvra_picking::hover::DirectlyHovered>();
}

// A resource: the component helper would attach component operations in place of
// `ReflectResource`.
kelvra_reflect::TypeRegistration
kelvra_reflect::GetTypeRegistration<kelvra_picking::input::PointerInputSettings>::get_type_registration() {
  return default_resource_registration<kelvra_picking::input::PointerInputSettings>();
}

kelvra_reflect::TypeRegistration
kelvra_reflect::GetTypeRegistration<kelvra_picking::Pickable>::get_type_registration() {
  return default_component_registration<kelvra_picking::Pickable>();
}

// The other resource of the module; it goes through the same helper as `PointerInputSettings`.
kelvra_reflect::TypeRegistration
kelvra_reflect::GetTypeRegistration<kelvra_picking::PickingSettings>::get_type_registration() {
  return default_resource_registration<kelvra_picking::PickingSettings>();
}
