// The gamepad component's default state, its requirement and its debug form.

#include "kelvra_input/gamepad/gamepad.hpp"

#include <kelvra_ecs/component/component.hpp>
#include <kelvra_reflect/debug.hpp>

namespace kelvra_input::gamepad {

namespace gamepad_cpp {

using kelvra_reflect::Formatter;

// The closure keeps only a reference to the set, so it must run before the set goes away.
template <class Set>
auto gamepad_set_field(const Set& set) {
  return [&set](Formatter& f) { return f.debug_set().entries(set).finish(); };
}

auto gamepad_digital_field(const ButtonInput<GamepadButton>& digital) {
  return [&digital](Formatter& f) {
    return f.debug_struct("ButtonInput")
        .field_with("pressed", gamepad_set_field(digital.get_pressed()))
        .field_with("just_pressed", gamepad_set_field(digital.get_just_pressed()))
        .field_with("just_released", gamepad_set_field(digital.get_just_released()))
        .finish();
  };
}

// The map closure is nested inside the struct closure, so the entries print under "axis_data"
// instead of directly under "Axis". Both refer to the caller's object.
auto gamepad_analog_field(const Axis<GamepadInput>& analog) {
  return [&analog](Formatter& f) {
    return f.debug_struct("Axis")
        .field_with("axis_data",
                    [&analog](Formatter& out) {
                      auto map = out.debug_map();
                      for (const auto& [input, value] : analog.axis_data()) map.entry(input, value);
                      return map.finish();
                    })
        .finish();
  };
}

}  // namespace gamepad_cpp

// These zeros also serve as the previous values for the filters. A first raw value that snaps to
// 0.0 on a named control differs from its predecessor by 0, so a positive threshold drops it; a
// control with no stored value has its first number accepted whatever the threshold.
Gamepad::Gamepad() {
  // Every named button, then every named axis, at rest.
  for (const GamepadButton button : NAMED_GAMEPAD_BUTTONS) analog.set(button, 0.0F);
  for (const GamepadAxis axis : NAMED_GAMEPAD_AXES) analog.set(axis, 0.0F);
}

// Delegates first, so a gamepad built from a connection event also starts with its named controls
// at 0.0. An absent id stays empty.
Gamepad::Gamepad(std::optional<std::uint16_t> vendor, std::optional<std::uint16_t> product) : Gamepad() {
  vendor_id = vendor;
  product_id = product;
}

void Gamepad::register_required_components(kelvra_ecs::RequiredComponentsRegistrar& registrar) {
  // The event system's lookup finds only entities that have both components, so a gamepad without
  // settings would have its axis and button messages skipped.
  registrar.require<GamepadSettings>();
}

DebugResult Gamepad::debug(kelvra_reflect::Formatter& f) const {
  return f.debug_struct("Gamepad")
      .field("vendor_id", vendor_id)
      .field("product_id", product_id)
      .field_with("digital", gamepad_cpp::gamepad_digital_field(digital))
      .field_with("analog", gamepad_cpp::gamepad_analog_field(analog))
      .finish();
}

}  // namespace kelvra_input::gamepad
