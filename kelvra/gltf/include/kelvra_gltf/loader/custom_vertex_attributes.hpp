#pragma once

#include <kelvra_mesh/mesh.hpp>
#include <platform/base/hash.hpp>

#include <string>

namespace kelvra_gltf::loader {

// The vertex attributes a file may carry beyond the standard ones, by their glTF name without the
// leading underscore ("_WIND" is found under "WIND").
using CustomVertexAttributes = platform::base::HashMap<std::string, kelvra_mesh::MeshVertexAttribute>;

}  // namespace kelvra_gltf::loader
