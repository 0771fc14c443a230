// The start-up registration nodes of the time module's reflected types: the
// clock contexts, the stopwatch, the timer and its mode. The clocks are
// generic and have none (register_clock_types registers them).

#include "kelvra_time/time_reflect.hpp"
#include "kelvra_time/timer.hpp"

#include <kelvra_reflect/type/automatic.hpp>

KELVRA_REGISTER_FOR_REFLECTION(kelvra_time::Real);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_time::Virtual);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_time::Fixed);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_time::Stopwatch);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_time::Timer);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_time::TimerMode);
