#pragma once

// Skinning data, module kelvra_mesh::skinning: the component that names a skinned mesh entity's
// joints and the asset that holds the inverse bind matrices of a skin.

#include <kelvra_asset/handle.hpp>
#include <kelvra_asset/id.hpp>
#include <kelvra_ecs/component/component_clone.hpp>
#include <kelvra_ecs/entity/entity.hpp>
#include <kelvra_ecs/entity/entity_mapper.hpp>
#include <kelvra_reflect/type/type_path.hpp>

#include <platform/vecmath/mat.hpp>

#include <span>
#include <vector>

namespace kelvra_mesh {

// The inverse bind matrices of one skin, one per joint in joint order. The list is fixed when the
// asset is made; several skinned entities share one asset through handles.
class SkinnedMeshInverseBindposes {
 public:
  SkinnedMeshInverseBindposes() = default;
  // Takes the matrices over unchanged, in their order; storage beyond their number is given back.
  explicit SkinnedMeshInverseBindposes(std::vector<vecmath::Mat4> matrices);

  [[nodiscard]] std::span<const vecmath::Mat4> matrices() const noexcept { return matrices_; }
  [[nodiscard]] std::size_t size() const noexcept { return matrices_.size(); }

  friend bool operator==(const SkinnedMeshInverseBindposes&, const SkinnedMeshInverseBindposes&) = default;

 private:
  std::vector<vecmath::Mat4> matrices_;
};

// Marks an entity that draws a skinned mesh: its skin's joints, in skin order, and the handle of the
// skin's inverse bind matrices. Joint i pairs with matrix i; lists of different lengths are kept as
// they are (skinning uses the pairs both have). The default names the default asset and no joints.
struct SkinnedMesh {
  // Asset-change filters look at the inverse-bind-pose asset.
  using Asset = SkinnedMeshInverseBindposes;

  kelvra_asset::Handle<SkinnedMeshInverseBindposes> inverse_bindposes;
  std::vector<kelvra_ecs::Entity> joints;

  [[nodiscard]] kelvra_asset::AssetId<SkinnedMeshInverseBindposes> as_asset_id() const noexcept {
    return inverse_bindposes.id();
  }

  // A clone keeps the handle and maps every joint, first to last, through the clone's mapper, so a
  // cloned hierarchy's skin names the cloned joints.
  void map_entities(kelvra_ecs::EntityMapper& mapper);
  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<SkinnedMesh>();
  }

  friend bool operator==(const SkinnedMesh&, const SkinnedMesh&) = default;
};

}  // namespace kelvra_mesh

namespace kelvra_mesh::skinning_path {
// "kelvra_mesh::skinning::SkinnedMeshInverseBindposes": the asset has a type path but no reflected
// value.
inline constexpr kelvra_reflect::NamedPath SKINNED_MESH_INVERSE_BINDPOSES =
    KELVRA_NAMED_PATH("kelvra_mesh::skinning", "SkinnedMeshInverseBindposes");
}  // namespace kelvra_mesh::skinning_path

template <>
struct kelvra_reflect::TypePath<kelvra_mesh::SkinnedMeshInverseBindposes>
    : kelvra_reflect::NamedTypePath<kelvra_mesh::skinning_path::SKINNED_MESH_INVERSE_BINDPOSES> {};
