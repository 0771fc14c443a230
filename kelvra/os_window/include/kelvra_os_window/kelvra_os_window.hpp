#pragma once

// Everything kelvra_os_window offers: the window runner, its update settings and wake-up event, the
// size and scale reactions, the keyboard-focus loss, the value conversions, cursors, the accessibility
// adapter interface and bridge, and the OS window plugin. One include for a program that uses the
// module; the module's own sources and other modules include the single headers they need.

#include "kelvra_os_window/accessibility.hpp"
#include "kelvra_os_window/accessibility/adapter.hpp"
#include "kelvra_os_window/accessibility/bridge.hpp"
#include "kelvra_os_window/converters.hpp"
#include "kelvra_os_window/cursor.hpp"
#include "kelvra_os_window/os_window_plugin.hpp"
#include "kelvra_os_window/os_window_settings.hpp"
#include "kelvra_os_window/runner.hpp"
#include "kelvra_os_window/state.hpp"
#include "kelvra_os_window/system.hpp"
#include "kelvra_os_window/wake_up.hpp"
