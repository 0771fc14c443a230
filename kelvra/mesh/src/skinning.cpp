#include "kelvra_mesh/skinning.hpp"

#include <utility>

namespace kelvra_mesh {

SkinnedMeshInverseBindposes::SkinnedMeshInverseBindposes(std::vector<vecmath::Mat4> matrices) {
  if (matrices.capacity() == matrices.size()) {
    matrices_ = std::move(matrices);
  } else if (!matrices.empty()) {
    // A fresh vector of exactly the right size: shrink_to_fit is only a request.
    matrices_ = std::vector<vecmath::Mat4>(matrices.begin(), matrices.end());
  }
}

void SkinnedMesh::map_entities(kelvra_ecs::EntityMapper& mapper) {
  for (kelvra_ecs::Entity& joint : joints) joint = mapper.get_mapped(joint);
}

}  // namespace kelvra_mesh
