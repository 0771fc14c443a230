#include "kelvra_gltf/gltf_plugin.hpp"

namespace kelvra_gltf {

void GltfPlugin::build(kelvra_app::App&) {}
void GltfPlugin::finish(kelvra_app::App&) {}

}  // namespace kelvra_gltf
