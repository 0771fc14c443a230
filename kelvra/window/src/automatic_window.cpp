// The start-up registration nodes of the window component and its cursor options.

#include "kelvra_window/reflect/window.hpp"

#include <kelvra_reflect/type/automatic.hpp>

KELVRA_REGISTER_FOR_REFLECTION(kelvra_window::window::Window);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_window::window::CursorOptions);
