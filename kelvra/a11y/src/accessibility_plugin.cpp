#include "kelvra_a11y/accessibility_plugin.hpp"

namespace kelvra_a11y {

void AccessibilityPlugin::build(kelvra_app::App&) {}

}  // namespace kelvra_a11y
