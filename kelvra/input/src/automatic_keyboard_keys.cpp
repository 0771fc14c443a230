// The start-up registration nodes of the key values, in the order of their module: the native
// key code, the physical key, the native key, the logical key.

#include "kelvra_input/reflect/keyboard_keys.hpp"

#include <kelvra_reflect/type/automatic.hpp>

KELVRA_REGISTER_FOR_REFLECTION(kelvra_input::keyboard::NativeKeyCode);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_input::keyboard::KeyCode);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_input::keyboard::NativeKey);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_input::keyboard::Key);
