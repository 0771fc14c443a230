// The start-up registration nodes of the touch messages, in this order: the message, its phase,
// its force reading.

#include "kelvra_input/reflect/touch.hpp"

#include <kelvra_reflect/type/automatic.hpp>

KELVRA_REGISTER_FOR_REFLECTION(kelvra_input::touch::TouchInput);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_input::touch::TouchPhase);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_input::touch::ForceTouch);
