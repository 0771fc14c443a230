// The start-up registration nodes of the mouse types, in the order their constructors run.

#include "kelvra_input/reflect/mouse.hpp"

#include <kelvra_reflect/type/automatic.hpp>

KELVRA_REGISTER_FOR_REFLECTION(kelvra_input::mouse::MouseButtonInput);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_input::mouse::MouseMotion);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_input::mouse::MouseScrollUnit);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_input::mouse::MouseWheel);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_input::mouse::AccumulatedMouseMotion);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_input::mouse::AccumulatedMouseScroll);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_input::mouse::MouseButton);
