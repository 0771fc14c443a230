#include "kelvra_os_window/os_window_plugin.hpp"

#include "kelvra_os_window/accessibility.hpp"
#include "kelvra_os_window/cursor.hpp"
#include "kelvra_os_window/runner.hpp"

#include <kelvra_app/app.hpp>

namespace kelvra_os_window {

void OsWindowPlugin::build(kelvra_app::App& app) {
  app.add_plugins(AccessibilityBridgePlugin{}, OsCursorPlugin{});
  app.set_runner(&os_window_runner);
}

}  // namespace kelvra_os_window
