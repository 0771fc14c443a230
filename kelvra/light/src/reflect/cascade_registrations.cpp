// The registrations of the cascade types: the pointer views and conversion first, then the
// component operations, then the default.

#include "kelvra_light/reflect/cascade.hpp"

#include "component_registration.hpp"


kelvra_reflect::TypeRegistration
kelvra_reflect::GetTypeRegistration<kelvra_light::CascadeShadowConfig>::get_type_registration() {
  return kelvra_light::reflect_detail::component_registration<kelvra_light::CascadeShadowConfig>();
}

kelvra_reflect::TypeRegistration kelvra_reflect::GetTypeRegistration<kelvra_light::Cascades>::get_type_registration() {
  return kelvra_light::reflect_detail::component_registration<kelvra_light::Cascades>();
}
