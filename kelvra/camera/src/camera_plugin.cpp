#include "kelvra_camera/camera_plugin.hpp"

namespace kelvra_camera {

void CameraPlugin::build(kelvra_app::App&) {}

}  // namespace kelvra_camera
