#pragma once

// Everything kelvra_mesh offers: the mesh plugin. One include for a program that uses the module; the
// module's own sources and other modules include the single headers they need.

#include "kelvra_mesh/mesh_plugin.hpp"
