#include "kelvra_render/camera/camera_plugin.hpp"

#include <kelvra_app/app.hpp>

#include "kelvra_render/camera/camera.hpp"
#include "kelvra_render/extract_component.hpp"
#include "kelvra_render/extract_resource.hpp"
#include "kelvra_render/render_app.hpp"
#include "kelvra_render/render_graph/camera_driver_node.hpp"

namespace kelvra_render::camera {

void CameraPlugin::build(kelvra_app::App& app) {
  app.add_plugins(extract_resource::ExtractResourcePlugin<kelvra_camera::clear_color::ClearColor>(),
                  extract_component::ExtractComponentPlugin<kelvra_camera::camera::CameraMainTextureUsages>());
  kelvra_app::SubApp* render_app = app.get_sub_app_mut(RenderApp{});
  if (render_app == nullptr) return;
  render_app->world().init_resource<SortedCameras>();
  render_graph::camera_driver_node::add_camera_driver_node(render_app->world());
}

}  // namespace kelvra_render::camera
