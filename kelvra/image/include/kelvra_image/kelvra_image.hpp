#pragma once

// Everything kelvra_image offers: the image record and its samplers, the image formats, the image
// loader and the image plugin. One include for a program that uses the module; the module's own
// sources and other modules include the single headers they need.

#include "kelvra_image/image.hpp"
#include "kelvra_image/image_format.hpp"
#include "kelvra_image/image_loader.hpp"
#include "kelvra_image/image_plugin.hpp"
#include "kelvra_image/image_sampler.hpp"
