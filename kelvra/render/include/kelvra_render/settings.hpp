#pragma once

#include "kelvra_render/settings/gpu_settings.hpp"
#include "kelvra_render/settings/render_creation.hpp"
#include "kelvra_render/settings/render_resources.hpp"

namespace kelvra_render {

using settings::RenderCreation;

}  // namespace kelvra_render
