#pragma once

// Everything kelvra_core_pipeline offers: the core pipeline plugin. One include for a program that uses the
// module; the module's own sources and other modules include the single headers they need.

#include "kelvra_core_pipeline/core_pipeline_plugin.hpp"
