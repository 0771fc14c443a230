// The start-up registration nodes of the glTF module's reflected types. The extras and name
// components are pushed in their declaration order, so a walk of the list (newest first) registers
// `GltfMaterialName` first and `GltfExtras` last of them.

#include "kelvra_gltf/reflect/extras.hpp"

#include <kelvra_reflect/type/automatic.hpp>

KELVRA_REGISTER_FOR_REFLECTION(kelvra_gltf::assets::GltfExtras);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_gltf::assets::GltfSceneExtras);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_gltf::assets::GltfMeshExtras);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_gltf::assets::GltfMeshName);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_gltf::assets::GltfMaterialExtras);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_gltf::assets::GltfMaterialName);
