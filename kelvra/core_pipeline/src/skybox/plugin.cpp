#include "kelvra_core_pipeline/skybox/plugin.hpp"

namespace kelvra_core_pipeline::skybox {

void SkyboxPlugin::build(kelvra_app::App&) {}

}  // namespace kelvra_core_pipeline::skybox
