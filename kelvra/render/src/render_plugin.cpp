#include "kelvra_render/render_plugin.hpp"

namespace kelvra_render {

void RenderPlugin::build(kelvra_app::App&) {}

}  // namespace kelvra_render
