#include "kelvra_input/input_plugin.hpp"

namespace kelvra_input {

void InputPlugin::build(kelvra_app::App&) {}

}  // namespace kelvra_input
