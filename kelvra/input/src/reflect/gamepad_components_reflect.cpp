// The registrations of the two gamepad components; the rest of their reflection is declared in
// kelvra_input/reflect/gamepad_settings.hpp and kelvra_input/reflect/gamepad_component.hpp.

#include "kelvra_input/reflect/gamepad_component.hpp"
#include "kelvra_input/reflect/gamepad_settings.hpp"

#include <kelvra_ecs/reflect/component.hpp>

namespace kelvra_reflect {

namespace gp = kelvra_input::gamepad;

// Defines how the gamepad settings and the gamepad itself enter the type registry. The macro
// covers the settings types whose declared registration is used unchanged, while GamepadSettings
// and Gamepad are written out below because they are also registered as components. The dependency
// functions all forward to the declared registration, which supplies the field types.
#define KELVRA_INPUT_GAMEPAD_SETTINGS_REGISTRATION(TYPE)                    \
  TypeRegistration GetTypeRegistration<gp::TYPE>::get_type_registration() { \
    return DeclaredRegistration<gp::TYPE>::get_type_registration();         \
  }

// These three are registered as plain reflected values, with no component data added here.
KELVRA_INPUT_GAMEPAD_SETTINGS_REGISTRATION(ButtonSettings)
KELVRA_INPUT_GAMEPAD_SETTINGS_REGISTRATION(AxisSettings)
KELVRA_INPUT_GAMEPAD_SETTINGS_REGISTRATION(ButtonAxisSettings)

#undef KELVRA_INPUT_GAMEPAD_SETTINGS_REGISTRATION

// The distinct field types in field order.
void GetTypeRegistration<gp::ButtonSettings>::register_type_dependencies(TypeRegistry& registry) {
  // Defined out of line, so that code using the header needs only the declaration and the work is
  // done in this source.
  DeclaredRegistration<gp::ButtonSettings>::register_type_dependencies(registry);
}
void GetTypeRegistration<gp::AxisSettings>::register_type_dependencies(TypeRegistry& registry) {
  DeclaredRegistration<gp::AxisSettings>::register_type_dependencies(registry);
}
void GetTypeRegistration<gp::ButtonAxisSettings>::register_type_dependencies(TypeRegistry& registry) {
  DeclaredRegistration<gp::ButtonAxisSettings>::register_type_dependencies(registry);
}
// The field types come from the declaration, so a new field needs no change here.
void GetTypeRegistration<gp::GamepadSettings>::register_type_dependencies(TypeRegistry& registry) {
  DeclaredRegistration<gp::GamepadSettings>::register_type_dependencies(registry);
}
// Gamepad takes its dependencies from the declaration too, although its registration below is
// built another way.
void GetTypeRegistration<gp::Gamepad>::register_type_dependencies(TypeRegistry& registry) {
  DeclaredRegistration<gp::Gamepad>::register_type_dependencies(registry);
}

TypeRegistration GetTypeRegistration<gp::GamepadSettings>::get_type_registration() {
  // Begins with what the declaration provides and adds to it, so the declared abilities are kept.
  TypeRegistration registration = DeclaredRegistration<gp::GamepadSettings>::get_type_registration();
  // With this entry, code that knows the type only by its registration can handle the settings as
  // a component on an entity.
  registration.insert(
      kelvra_ecs::reflect::ReflectComponent::from_type<kelvra_input::gamepad::GamepadSettings>());
  return registration;
}

TypeRegistration GetTypeRegistration<kelvra_input::gamepad::Gamepad>::get_type_registration() {
  // Here the helper of the entity system builds the whole registration, so the declared one is not
  // consulted for it.
  return kelvra_ecs::reflect::default_component_registration<kelvra_input::gamepad::Gamepad>();
}

}  // namespace kelvra_reflect
