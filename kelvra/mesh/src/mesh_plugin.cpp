#include "kelvra_mesh/mesh_plugin.hpp"

namespace kelvra_mesh {

void MeshPlugin::build(kelvra_app::App&) {}

}  // namespace kelvra_mesh
