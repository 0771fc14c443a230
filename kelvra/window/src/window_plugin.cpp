#include "kelvra_window/window_plugin.hpp"

namespace kelvra_window {

void WindowPlugin::build(kelvra_app::App&) {}

}  // namespace kelvra_window
