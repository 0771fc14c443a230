#pragma once

// Everything kelvra_gltf offers: the glTF plugin. One include for a program that uses the module; the
// module's own sources and other modules include the single headers they need.

#include "kelvra_gltf/gltf_plugin.hpp"
