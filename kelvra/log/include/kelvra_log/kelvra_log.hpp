#pragma once

// Everything kelvra_log offers: the log plugin. One include for a program that uses the module; the module's
// own sources and other modules include the single headers they need.

#include "kelvra_log/log_plugin.hpp"
