#pragma once

// Everything kelvra_diagnostic offers: diagnostics, their store and paths, and the diagnostics plugins. One
// include for a program that uses the module; the module's own sources and other modules include the single
// headers they need.

#include "kelvra_diagnostic/diagnostic.hpp"
#include "kelvra_diagnostic/diagnostic_path.hpp"
#include "kelvra_diagnostic/diagnostics.hpp"
#include "kelvra_diagnostic/diagnostics_plugin.hpp"
#include "kelvra_diagnostic/diagnostics_store.hpp"
#include "kelvra_diagnostic/frame_count_diagnostics_plugin.hpp"
#include "kelvra_diagnostic/frame_time_diagnostics_plugin.hpp"
