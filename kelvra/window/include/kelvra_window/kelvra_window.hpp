#pragma once

// Everything kelvra_window offers: the window plugin. One include for a program that uses the module; the
// module's own sources and other modules include the single headers they need.

#include "kelvra_window/window_plugin.hpp"
