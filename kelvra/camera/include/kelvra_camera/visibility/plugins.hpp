#pragma once

// The visibility plugins that the camera plugin adds. Both are unique and ready at once; their
// build adds nothing yet: the visibility and visibility-range systems are added here when they land.

#include <kelvra_app/plugin.hpp>

namespace kelvra_camera::visibility {

struct VisibilityPlugin : kelvra_app::PluginBase<VisibilityPlugin> {
  void build(kelvra_app::App& app) override;
};

struct VisibilityRangePlugin : kelvra_app::PluginBase<VisibilityRangePlugin> {
  void build(kelvra_app::App& app) override;
};

}  // namespace kelvra_camera::visibility
