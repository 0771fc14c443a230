#pragma once

// Everything kelvra_time offers: the real, virtual and fixed clocks, the time plugin and the fixed-step loop.
// One include for a program that uses the module; the module's own sources and other modules include the
// single headers they need.

#include "kelvra_time/fixed.hpp"
#include "kelvra_time/fixed_main_loop.hpp"
#include "kelvra_time/real.hpp"
#include "kelvra_time/time.hpp"
#include "kelvra_time/time_channel.hpp"
#include "kelvra_time/time_plugin.hpp"
#include "kelvra_time/virt.hpp"
