#pragma once

// Everything kelvra_render offers: the render plugin, its settings and pipelined rendering. One include for a
// program that uses the module; the module's own sources and other modules include the single headers they
// need.

#include "kelvra_render/pipelined_rendering.hpp"
#include "kelvra_render/render_plugin.hpp"
#include "kelvra_render/settings.hpp"
