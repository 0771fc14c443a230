// The registrations of the focus types: the pointer views and conversion first, then each type's
// declared type data in its own order.

#include "kelvra_input_focus/reflect/autofocus.hpp"
#include "kelvra_input_focus/reflect/directional_navigation.hpp"
#include "kelvra_input_focus/reflect/input_focus.hpp"
#include "kelvra_input_focus/reflect/tab_navigation.hpp"

#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_ecs/reflect/resource.hpp>
#include <kelvra_reflect/type/type_data.hpp>

namespace kelvra_input_focus::reflect_detail {

using kelvra_ecs::reflect::ReflectComponent;
using kelvra_ecs::reflect::ReflectResource;
using kelvra_reflect::ReflectDefault;
using kelvra_reflect::ReflectFromPtr;
using kelvra_reflect::ReflectFromReflect;
using kelvra_reflect::TypeRegistration;

// Views, conversion, default, component operations.
template <class C>
TypeRegistration component_registration() {
  // All four entries below are instantiated for C, so the helper suits types meant to have both a
  // default and component operations; the resources build their registrations by hand instead.
  TypeRegistration registration = TypeRegistration::of<C>();
  registration.insert(ReflectFromPtr::from_type<C>());
  registration.insert(ReflectFromReflect::from_type<C>());
  registration.insert(ReflectDefault::from_type<C>());
  // This entry lets code that holds just a type id and a registry work on the component: it can
  // insert a reflected value on an entity, or register the component with a world, without naming
  // C.
  registration.insert(ReflectComponent::from_type<C>());
  return registration;
}

}  // namespace kelvra_input_focus::reflect_detail

using kelvra_input_focus::reflect_detail::ReflectDefault;
using kelvra_input_focus::reflect_detail::ReflectFromPtr;
using kelvra_input_focus::reflect_detail::ReflectFromReflect;
using kelvra_input_focus::reflect_detail::ReflectResource;

// InputFocus lives in a world as a resource, so it carries resource operations where the
// components have component operations, and the shared helper is not used.
kelvra_reflect::TypeRegistration
kelvra_reflect::GetTypeRegistration<kelvra_input_focus::InputFocus>::get_type_registration() {
  using kelvra_input_focus::InputFocus;
  TypeRegistration registration = TypeRegistration::of<InputFocus>();
  registration.insert(ReflectFromPtr::from_type<InputFocus>());
  registration.insert(ReflectFromReflect::from_type<InputFocus>());
  registration.insert(ReflectDefault::from_type<InputFocus>());
  registration.insert(ReflectResource::from_type<InputFocus>());
  return registration;
}

// No default entry is added here, unlike for InputFocus, so code that wants a new value through
// reflection has to convert one or be given one.
kelvra_reflect::TypeRegistration
kelvra_reflect::GetTypeRegistration<kelvra_input_focus::InputFocusVisible>::get_type_registration() {
  using kelvra_input_focus::InputFocusVisible;
  TypeRegistration registration = TypeRegistration::of<InputFocusVisible>();
  registration.insert(ReflectFromPtr::from_type<InputFocusVisible>());
  registration.insert(ReflectFromReflect::from_type<InputFocusVisible>());
  registration.insert(ReflectResource::from_type<InputFocusVisible>());
  return registration;
}

// Nothing here names the on-add hook, yet a marker inserted through its component operations still
// runs it, as the tests check.
kelvra_reflect::TypeRegistration
kelvra_reflect::GetTypeRegistration<kelvra_input_focus::AutoFocus>::get_type_registration() {
  return kelvra_input_focus::reflect_detail::component_registration<kelvra_input_focus::AutoFocus>();
}

// The same four entries as for the marker: with them a tab index can be built from its default,
// converted from a reflected value and inserted on an entity.
kelvra_reflect::TypeRegistration
kelvra_reflect::GetTypeRegistration<kelvra_input_focus::TabIndex>::get_type_registration() {
  return kelvra_input_focus::reflect_detail::component_registration<kelvra_input_focus::TabIndex>();
}

kelvra_reflect::TypeRegistration
kelvra_reflect::GetTypeRegistration<kelvra_input_focus::TabGroup>::get_type_registration() {
  return kelvra_input_focus::reflect_detail::component_registration<kelvra_input_focus::TabGroup>();
}

// This one only forwards: the record's type data is settled by its declared registration, so an
// entry added or dropped there shows here without an edit.
kelvra_reflect::TypeRegistration
kelvra_reflect::GetTypeRegistration<kelvra_input_focus::NavNeighbors>::get_type_registration() {
  return DeclaredRegistration<kelvra_input_focus::NavNeighbors>::get_type_registration();
}

// The resource operations come before the default here.
kelvra_reflect::TypeRegistration
kelvra_reflect::GetTypeRegistration<kelvra_input_focus::DirectionalNavigationMap>::get_type_registration() {
  using kelvra_input_focus::DirectionalNavigationMap;
  TypeRegistration registration = TypeRegistration::of<DirectionalNavigationMap>();
  registration.insert(ReflectFromPtr::from_type<DirectionalNavigationMap>());
  registration.insert(ReflectFromReflect::from_type<DirectionalNavigationMap>());
  registration.insert(ReflectResource::from_type<DirectionalNavigationMap>());
  registration.insert(ReflectDefault::from_type<DirectionalNavigationMap>());
  return registration;
}
