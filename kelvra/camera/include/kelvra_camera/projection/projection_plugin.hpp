#pragma once

// Keeps every camera's `Frustum` in step with its `Projection` and world transform: adds
// `update_frusta` to PostUpdate in `VisibilitySystems::UpdateFrusta`, after transform propagation.

#include <kelvra_app/plugin.hpp>

namespace kelvra_camera::projection {

struct CameraProjectionPlugin : kelvra_app::PluginBase<CameraProjectionPlugin> {
  void build(kelvra_app::App& app) override;
};

}  // namespace kelvra_camera::projection
