// The registrations of the cascade types: the pointer views and conversion first, then the
// component operations, then the default.

#include "kelvra_light/reflect/cascade.hpp"

#include <kelvra_ecs/reflect/component.hpp>


kelvra_reflect::TypeRegistration
kelvra_reflect::GetTypeRegistration<kelvra_light::CascadeShadowConfig>::get_type_registration() {
  return kelvra_ecs::reflect::default_component_registration<kelvra_light::CascadeShadowConfig>();
}

kelvra_reflect::TypeRegistration kelvra_reflect::GetTypeRegistration<kelvra_light::Cascades>::get_type_registration() {
  return kelvra_ecs::reflect::default_component_registration<kelvra_light::Cascades>();
}
