#pragma once

// Everything kelvra_gltf offers: the glTF plugin, the extras and name components and the sub-asset
// labels. One include for a program that uses the module; the module's own sources and other
// modules include the single headers they need.

#include "kelvra_gltf/assets/extras.hpp"
#include "kelvra_gltf/gltf_plugin.hpp"
#include "kelvra_gltf/label.hpp"
