// The start-up registration nodes of the gamepad controls, connection, streams, change records and
// rumble types, in the order their constructors run.

#include "kelvra_input/reflect/gamepad.hpp"

#include <kelvra_reflect/type/automatic.hpp>

// Objects at namespace scope within one source file are initialised from top to bottom, so moving
// a line moves its type in the start-up order; between separate source files the language promises
// no such order.
KELVRA_REGISTER_FOR_REFLECTION(kelvra_input::gamepad::GamepadButton);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_input::gamepad::GamepadAxis);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_input::gamepad::GamepadInput);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_input::gamepad::GamepadConnection);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_input::gamepad::GamepadConnectionEvent);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_input::gamepad::RawGamepadButtonChangedEvent);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_input::gamepad::RawGamepadAxisChangedEvent);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_input::gamepad::GamepadButtonStateChangedEvent);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_input::gamepad::GamepadButtonChangedEvent);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_input::gamepad::GamepadAxisChangedEvent);
// The two event streams come after the connection, axis and button records that the event system
// reads out of the one and writes into the other.
KELVRA_REGISTER_FOR_REFLECTION(kelvra_input::gamepad::RawGamepadEvent);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_input::gamepad::GamepadEvent);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_input::gamepad::GamepadRumbleIntensity);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_input::gamepad::GamepadRumbleRequest);
