#pragma once

// Everything kelvra_pbr offers: the physically based rendering plugin. One include for a program that uses
// the module; the module's own sources and other modules include the single headers they need.

#include "kelvra_pbr/pbr_plugin.hpp"
