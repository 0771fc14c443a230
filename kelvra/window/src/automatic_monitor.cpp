// The start-up registration nodes of the display records, in the order their constructors run.

#include "kelvra_window/reflect/monitor.hpp"

#include <kelvra_reflect/type/automatic.hpp>

KELVRA_REGISTER_FOR_REFLECTION(kelvra_window::monitor::Monitor);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_window::monitor::VideoMode);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_window::monitor::PrimaryMonitor);
