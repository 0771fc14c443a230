#pragma once

// The component that gives a mesh entity its material, module kelvra_pbr::mesh_material.
//
// `MeshMaterial3d<M>` holds one handle of material type M: table storage, cloned with the entity by
// copying the handle, no hooks and no required components. Asset-change filters over it look at its
// material. The default holds the default handle. Reflection: reflect/mesh_material.hpp.
//
// The component also names M's erased render asset: the material assets of M (`SourceAsset`) are
// extracted into the render world and prepared into the `PreparedMaterial` records shared by every
// material type (`ErasedAsset`). Materials keep the default asset usage, so each extraction copies
// the material and the main world keeps it. Its preparation (`prepare_asset`, `unload_asset`) and
// their parameters are defined in material/prepare.hpp, which whoever installs the erased render
// asset includes.

#include <kelvra_asset/handle.hpp>
#include <kelvra_asset/id.hpp>
#include <kelvra_ecs/component/component_clone.hpp>
#include <kelvra_ecs/component/component_traits.hpp>
#include <platform/base/expected.hpp>

namespace kelvra_render::render_asset {
template <class S>
struct PrepareAssetError;
}  // namespace kelvra_render::render_asset

namespace kelvra_pbr::material {
struct PreparedMaterial;
template <class M>
class MaterialPrepareParams;
}  // namespace kelvra_pbr::material

namespace kelvra_pbr::mesh_material {

template <class M>
struct MeshMaterial3d {
  using Asset = M;
  using SourceAsset = M;
  using ErasedAsset = kelvra_pbr::material::PreparedMaterial;
  using Param = kelvra_pbr::material::MaterialPrepareParams<M>;

  // Prepares one extracted material of M; material/prepare.hpp.
  static platform::base::Expected<ErasedAsset, kelvra_render::render_asset::PrepareAssetError<M>> prepare_asset(
      M material, kelvra_asset::AssetId<M> id, Param& params);
  // Frees the bind-group slot of a material that became unused; material/prepare.hpp.
  static void unload_asset(kelvra_asset::AssetId<M> id, Param& params);

  kelvra_asset::Handle<M> handle;

  [[nodiscard]] kelvra_asset::AssetId<M> as_asset_id() const noexcept { return handle.id(); }

  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<MeshMaterial3d>();
  }

  friend bool operator==(const MeshMaterial3d&, const MeshMaterial3d&) = default;
};

}  // namespace kelvra_pbr::mesh_material
