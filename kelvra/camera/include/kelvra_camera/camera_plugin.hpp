#pragma once

// `CameraPlugin` installs the camera module into an app: the world's `ClearColor` (the default
// grey unless the app inserted one first) and, added as one group in this order, the projection
// plugin (camera frusta follow their projections and transforms), `VisibilityPlugin` and
// `VisibilityRangePlugin`. It registers no reflected type: every camera type reaches the type
// registry through the start-up registrations. Unique, ready at once, nothing to finish.

#include <kelvra_app/plugin.hpp>

namespace kelvra_camera {

struct CameraPlugin : kelvra_app::PluginBase<CameraPlugin> {
  void build(kelvra_app::App& app) override;
};

}  // namespace kelvra_camera
