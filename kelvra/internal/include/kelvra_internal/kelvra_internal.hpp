#pragma once

// Everything kelvra_internal offers: the default plugin group. One include for a program that uses the
// module; the module's own sources and other modules include the single headers they need.

#include "kelvra_internal/default_plugins.hpp"
