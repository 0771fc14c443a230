/*
 * Runs as the plugin is built into an app; resources inserted beforehand survive, so an
 * application can turn updates off before adding it.
 */
#include "kelvra_a11y/accessibility_plugin.hpp"

#include "kelvra_a11y/accessibility.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_ecs/schedule/schedule.hpp>

namespace kelvra_a11y {

void AccessibilityPlugin::build(kelvra_app::App& app) {
  app.init_resource<AccessibilityRequested>();
  app.init_resource<ManageAccessibilityUpdates>();
  app.world().allow_ambiguous_component<AccessibilityNode>();
}

}  // namespace kelvra_a11y
