#include "kelvra_render/pipelined_rendering.hpp"

namespace kelvra_render::pipelined_rendering {

void PipelinedRenderingPlugin::build(kelvra_app::App&) {}

}  // namespace kelvra_render::pipelined_rendering
