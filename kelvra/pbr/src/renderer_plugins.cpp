#include "kelvra_pbr/renderer_plugins.hpp"

#include "kelvra_pbr/lightmap.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/render_app.hpp>

namespace kelvra_pbr::lightmap {

void LightmapPlugin::build(kelvra_app::App& app) {
  if (kelvra_app::SubApp* render_app = app.get_sub_app_mut(kelvra_render::RenderApp{})) {
    render_app->world().init_resource<RenderLightmaps>();
  }
}

}  // namespace kelvra_pbr::lightmap
