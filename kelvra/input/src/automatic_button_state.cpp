// The start-up registration node of the button state.

#include "kelvra_input/reflect/button_state.hpp"

#include <kelvra_reflect/type/automatic.hpp>

KELVRA_REGISTER_FOR_REFLECTION(kelvra_input::ButtonState);
