// The registrations of the two gamepad components; the rest of their reflection is declared in
// kelvra_input/reflect/gamepad_settings.hpp and kelvra_input/reflect/gamepad_component.hpp.

#include "kelvra_input/reflect/gamepad_component.hpp"
#include "kelvra_input/reflect/gamepad_settings.hpp"

#include <kelvra_ecs/reflect/component.hpp>

namespace kelvra_reflect {

TypeRegistration GetTypeRegistration<kelvra_input::gamepad::GamepadSettings>::get_type_registration() {
  TypeRegistration registration = DeclaredRegistration::get_type_registration();
  registration.insert(
      kelvra_ecs::reflect::ReflectComponent::from_type<kelvra_input::gamepad::GamepadSettings>());
  return registration;
}

TypeRegistration GetTypeRegistration<kelvra_input::gamepad::Gamepad>::get_type_registration() {
  return kelvra_ecs::reflect::default_component_registration<kelvra_input::gamepad::Gamepad>();
}

}  // namespace kelvra_reflect
