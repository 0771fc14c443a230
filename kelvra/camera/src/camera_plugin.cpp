#include "kelvra_camera/camera_plugin.hpp"

#include "kelvra_camera/clear_color/clear_color.hpp"
#include "kelvra_camera/projection/projection_plugin.hpp"
#include "kelvra_camera/visibility/plugins.hpp"

#include <kelvra_app/app.hpp>

namespace kelvra_camera {

void CameraPlugin::build(kelvra_app::App& app) {
  // A clear colour the app inserted before stays as it is.
  app.init_resource<clear_color::ClearColor>();
  app.add_plugins(projection::CameraProjectionPlugin{}, visibility::VisibilityPlugin{},
                  visibility::VisibilityRangePlugin{});
}

}  // namespace kelvra_camera
