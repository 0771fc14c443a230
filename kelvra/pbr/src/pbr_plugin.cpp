#include "kelvra_pbr/pbr_plugin.hpp"

namespace kelvra_pbr {

void PbrPlugin::build(kelvra_app::App&) {}

}  // namespace kelvra_pbr
