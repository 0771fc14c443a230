#include "kelvra_os_window/accessibility.hpp"

namespace kelvra_os_window::accessibility {

void AccessibilityBridgePlugin::build(kelvra_app::App&) {}

}  // namespace kelvra_os_window::accessibility
