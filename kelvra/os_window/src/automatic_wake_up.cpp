// The start-up registration node of the runner's user event.

#include "kelvra_os_window/reflect/wake_up.hpp"

#include <kelvra_reflect/type/automatic.hpp>

KELVRA_REGISTER_FOR_REFLECTION(kelvra_os_window::WakeUp);
