// The registration of the gamepad settings component; the rest of the settings' reflection is
// declared in kelvra_input/reflect/gamepad_settings.hpp.

#include "kelvra_input/reflect/gamepad_settings.hpp"

#include <kelvra_ecs/reflect/component.hpp>

namespace kelvra_reflect {

TypeRegistration GetTypeRegistration<kelvra_input::gamepad::GamepadSettings>::get_type_registration() {
  TypeRegistration registration = DeclaredRegistration::get_type_registration();
  registration.insert(
      kelvra_ecs::reflect::ReflectComponent::from_type<kelvra_input::gamepad::GamepadSettings>());
  return registration;
}

}  // namespace kelvra_reflect
