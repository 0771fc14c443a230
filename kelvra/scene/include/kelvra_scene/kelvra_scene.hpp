#pragma once

// Everything kelvra_scene offers: the scene plugin. One include for a program that uses the module; the
// module's own sources and other modules include the single headers they need.

#include "kelvra_scene/scene_plugin.hpp"
