// The shared material plugin: the render-world resources every material type uses.

#include "kelvra_pbr/material/plugin.hpp"

#include <kelvra_ecs/system/into_system.hpp>

namespace kelvra_pbr::material {

void MaterialsPlugin::build(kelvra_app::App& app) {
  kelvra_app::SubApp* render_app = app.get_sub_app_mut(kelvra_render::RenderApp{});
  if (render_app == nullptr) return;
  render_app->world().init_resource<RenderMaterialInstances>();
  render_app->add_systems(kelvra_render::RenderStartup{}, kelvra_ecs::into_system<&init_material_pipeline>());
}

}  // namespace kelvra_pbr::material
