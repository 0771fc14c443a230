#pragma once

#include <kelvra_app/plugin.hpp>

namespace kelvra_camera {

// The plugin of cameras and projections.
//
// Stand-in: its build adds nothing yet. No camera components are registered
// and no projection or camera systems run.
struct CameraPlugin : kelvra_app::PluginBase<CameraPlugin> {
  void build(kelvra_app::App& app) override;
};

}  // namespace kelvra_camera
