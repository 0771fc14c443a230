#include "kelvra_light/light_plugin.hpp"

namespace kelvra_light {

void LightPlugin::build(kelvra_app::App&) {}

}  // namespace kelvra_light
