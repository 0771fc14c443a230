#pragma once

// Everything kelvra_input offers: the input plugin. One include for a program that uses the module; the
// module's own sources and other modules include the single headers they need.

#include "kelvra_input/input_plugin.hpp"
