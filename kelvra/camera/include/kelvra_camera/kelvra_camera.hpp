#pragma once

// Everything kelvra_camera offers: the camera plugin. One include for a program that uses the module; the
// module's own sources and other modules include the single headers they need.

#include "kelvra_camera/camera_plugin.hpp"
