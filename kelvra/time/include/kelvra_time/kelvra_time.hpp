#pragma once

// Everything kelvra_time offers: the real, virtual and fixed clocks, the time plugin, the fixed-step loop,
// the timer and stopwatch values and the reflection of all of them. One include for a program that uses the
// module; the module's own sources and other modules include the single headers they need.

#include "kelvra_time/fixed.hpp"
#include "kelvra_time/fixed_main_loop.hpp"
#include "kelvra_time/real.hpp"
#include "kelvra_time/stopwatch.hpp"
#include "kelvra_time/time.hpp"
#include "kelvra_time/time_channel.hpp"
#include "kelvra_time/time_plugin.hpp"
#include "kelvra_time/time_reflect.hpp"
#include "kelvra_time/timer.hpp"
#include "kelvra_time/virt.hpp"
