#pragma once

// The components that make an entity draw a mesh, module kelvra_mesh::components: `Mesh3d` for the
// 3D renderer, `Mesh2d` for 2D use, and `MeshTag`, a number the renderer hands to the shaders with
// each drawn mesh's instance data. The morph-weight components live in morph.hpp, `SkinnedMesh` in
// skinning.hpp. Their reflection is kept out of this header.

#include <kelvra_asset/handle.hpp>
#include <kelvra_asset/id.hpp>
#include <kelvra_ecs/component/component_clone.hpp>
#include <kelvra_ecs/component/component_traits.hpp>

#include <cstdint>

namespace kelvra_mesh {

class Mesh;

namespace components {

// A mesh drawn in 2D. Inserting it brings a `Transform` (and what that requires) when the entity
// has none. The default holds the default handle. Two values are equal when their handles name the
// same asset.
struct Mesh2d {
  kelvra_asset::Handle<Mesh> handle;

  static void register_required_components(kelvra_ecs::RequiredComponentsRegistrar& registrar);
  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<Mesh2d>();
  }

  friend bool operator==(const Mesh2d&, const Mesh2d&) = default;
};

// A mesh drawn by the 3D renderer. Inserting it brings a `Transform` (and what that requires) when
// the entity has none. Asset-change filters over it look at its mesh. The default holds the default
// handle. Two values are equal when their handles name the same asset.
struct Mesh3d {
  using Asset = Mesh;

  kelvra_asset::Handle<Mesh> handle;

  [[nodiscard]] kelvra_asset::AssetId<Mesh> as_asset_id() const noexcept { return handle.id(); }

  static void register_required_components(kelvra_ecs::RequiredComponentsRegistrar& registrar);
  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<Mesh3d>();
  }

  friend bool operator==(const Mesh3d&, const Mesh3d&) = default;
};

// One number attached to a drawn entity; the renderer passes it to the shaders with the instance's
// data. Default 0.
struct MeshTag {
  std::uint32_t value = 0;

  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<MeshTag>();
  }

  friend constexpr bool operator==(const MeshTag&, const MeshTag&) = default;
};

}  // namespace components

using components::Mesh2d;
using components::Mesh3d;
using components::MeshTag;

}  // namespace kelvra_mesh
