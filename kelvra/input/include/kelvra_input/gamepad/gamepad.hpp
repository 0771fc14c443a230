#pragma once

// The `Gamepad` component: what is known of one connected gamepad and its live state. The
// connection system inserts it (with a `Name`) and removes it; the event-processing system is the
// only writer of its two stores. Reflection lives in kelvra_input/reflect/gamepad*.hpp.

#include "kelvra_input/axis.hpp"
#include "kelvra_input/button_input.hpp"
#include "kelvra_input/gamepad/settings.hpp"
#include "kelvra_input/gamepad/types.hpp"

#include <cstdint>
#include <optional>

namespace kelvra_ecs {
class RequiredComponentsRegistrar;
}  // namespace kelvra_ecs

namespace kelvra_input::gamepad {

// Component. `digital` follows the press and release thresholds of the entity's `ButtonSettings`;
// `analog` holds the raw value last accepted for each button and axis, unclamped (its `get` reads
// it limited to -1.0..1.0). A default gamepad has no ids, empty button sets and 0.0 for each of the
// 19 named buttons and 6 named axes; `Other` controls have no entry until a value is accepted.
// Inserting it brings a default `GamepadSettings` when the entity has none; removing it leaves the
// settings in place.
struct Gamepad {
  std::optional<std::uint16_t> vendor_id;
  std::optional<std::uint16_t> product_id;
  ButtonInput<GamepadButton> digital;
  Axis<GamepadInput> analog;

  Gamepad();
  // A fresh gamepad with the ids a connection reported.
  Gamepad(std::optional<std::uint16_t> vendor, std::optional<std::uint16_t> product);

  static void register_required_components(kelvra_ecs::RequiredComponentsRegistrar& registrar);

  friend bool operator==(const Gamepad&, const Gamepad&) = default;
  // "Gamepad { vendor_id: None, product_id: Some(2), digital: ButtonInput { ... }, analog: Axis {
  // axis_data: {...} } }", the sets and the map in slot order.
  DebugResult debug(kelvra_reflect::Formatter& f) const;
};

}  // namespace kelvra_input::gamepad
