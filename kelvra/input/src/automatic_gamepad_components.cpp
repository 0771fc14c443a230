// The start-up registration nodes of the gamepad settings and the gamepad component, in the order
// their constructors run.

#include "kelvra_input/reflect/gamepad_component.hpp"
#include "kelvra_input/reflect/gamepad_settings.hpp"

#include <kelvra_reflect/type/automatic.hpp>

KELVRA_REGISTER_FOR_REFLECTION(kelvra_input::gamepad::ButtonSettings);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_input::gamepad::AxisSettings);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_input::gamepad::ButtonAxisSettings);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_input::gamepad::GamepadSettings);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_input::gamepad::Gamepad);
