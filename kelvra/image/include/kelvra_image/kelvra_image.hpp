#pragma once

// Everything kelvra_image offers: the image plugin. One include for a program that uses the module; the
// module's own sources and other modules include the single headers they need.

#include "kelvra_image/image_plugin.hpp"
