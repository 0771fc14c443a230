// The registrations of the cascade types: the pointer views and conversion first, then the
// component operations, then the default.

#include "kelvra_light/reflect/cascade.hpp"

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

kelvra_reflect::TypeRegistration
kelvra_reflect::GetTypeRegistration<kelvra_light::CascadeShadowConfig>::get_type_registration() {
  return kelvra_light::reflect_detail::component_registration<kelvra_light::CascadeShadowConfig>();
}

kelvra_reflect::TypeRegistration kelvra_reflect::GetTypeRegistration<kelvra_light::Cascades>::get_type_registration() {
  return kelvra_light::reflect_detail::component_registration<kelvra_light::Cascades>();
}
