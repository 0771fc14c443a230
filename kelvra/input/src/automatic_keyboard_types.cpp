// The start-up registration nodes of the keyboard module, in its order: the key message, the native
// key code, the physical key, the native key, the logical key, the focus-loss message.

#include "kelvra_input/reflect/keyboard_keys.hpp"
#include "kelvra_input/reflect/keyboard_messages.hpp"

#include <kelvra_reflect/type/automatic.hpp>

KELVRA_REGISTER_FOR_REFLECTION(kelvra_input::keyboard::KeyboardInput);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_input::keyboard::NativeKeyCode);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_input::keyboard::KeyCode);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_input::keyboard::NativeKey);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_input::keyboard::Key);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_input::keyboard::KeyboardFocusLost);
