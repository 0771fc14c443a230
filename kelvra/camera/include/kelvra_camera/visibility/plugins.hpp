#pragma once

// The visibility plugins that the camera plugin adds, both unique and ready at once.
// `VisibilityPlugin` links meshes to their visibility components and puts propagation, bounds and
// culling into PostUpdate's visibility sets; `VisibilityRangePlugin` keeps the range table.

#include <kelvra_app/plugin.hpp>

namespace kelvra_camera::visibility {

struct VisibilityPlugin : kelvra_app::PluginBase<VisibilityPlugin> {
  void build(kelvra_app::App& app) override;
};

namespace range {
// Rebuilds the table of the views each ranged entity is in range of, in the culling set.
struct VisibilityRangePlugin : kelvra_app::PluginBase<VisibilityRangePlugin> {
  void build(kelvra_app::App& app) override;
};
}  // namespace range

using range::VisibilityRangePlugin;

}  // namespace kelvra_camera::visibility
