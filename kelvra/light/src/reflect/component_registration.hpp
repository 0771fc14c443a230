#pragma once

// The registration of a reflected light component with a default: pointer views, conversion,
// component operations and the default, in that order.

#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_reflect/type/type_data.hpp>

namespace kelvra_light::reflect_detail {

template <class C>
kelvra_reflect::TypeRegistration component_registration() {
  kelvra_reflect::TypeRegistration registration = kelvra_reflect::TypeRegistration::of<C>();
  registration.insert(kelvra_reflect::ReflectFromPtr::from_type<C>());
  registration.insert(kelvra_reflect::ReflectFromReflect::from_type<C>());
  registration.insert(kelvra_ecs::reflect::ReflectComponent::from_type<C>());
  registration.insert(kelvra_reflect::ReflectDefault::from_type<C>());
  return registration;
}

}  // namespace kelvra_light::reflect_detail
