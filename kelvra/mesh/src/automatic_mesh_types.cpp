// The start-up registration nodes of the mesh asset types and the mesh components. The handles and
// optional values are generic and have none: they are registered as the dependencies of the types
// that hold them.

#include "kelvra_mesh/reflect/components.hpp"
#include "kelvra_mesh/reflect/mesh.hpp"

#include <kelvra_reflect/type/automatic.hpp>

KELVRA_REGISTER_FOR_REFLECTION(kelvra_mesh::Mesh);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_mesh::Indices);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_mesh::SkinnedMesh);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_mesh::MorphWeights);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_mesh::MeshMorphWeights);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_mesh::Mesh2d);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_mesh::Mesh3d);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_mesh::MeshTag);
