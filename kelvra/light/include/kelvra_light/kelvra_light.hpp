#pragma once

// Everything kelvra_light offers: the light plugin. One include for a program that uses the module; the
// module's own sources and other modules include the single headers they need.

#include "kelvra_light/light_plugin.hpp"
