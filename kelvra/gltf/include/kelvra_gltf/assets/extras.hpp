#pragma once

// The components that carry glTF extras and names onto the entities of a spawned glTF scene
// (module kelvra_gltf::assets). Each holds one owned text and nothing else; any text, the empty one
// included, is a valid value.
//
// - `GltfExtras`: the raw JSON of a node's, a primitive's or a light's `extras`.
// - `GltfSceneExtras`: the raw JSON of a scene's `extras`, on the root entity of its scene world.
// - `GltfMeshExtras`: the raw JSON of the `extras` of the mesh a primitive belongs to.
// - `GltfMeshName`: the `name` of the mesh a primitive belongs to.
// - `GltfMaterialExtras`: the raw JSON of the `extras` of a primitive's material.
// - `GltfMaterialName`: the `name` of a primitive's material.
//
// The extras texts are kept exactly as the document held them and never parsed. The importer adds
// a component only when the glTF object has the property.
//
// As components they are stored in tables, mutable, without hooks or required components, and an
// entity clone copies the text. Their reflection is kept out of this header
// (kelvra_gltf/reflect/extras.hpp): the four extras records are reflected structs of one field
// "value", the two names tuple structs of one field.

#include <kelvra_ecs/component/component_clone.hpp>

#include <string>

namespace kelvra_gltf::assets {

struct GltfExtras {
  std::string value;

  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<GltfExtras>();
  }
  friend bool operator==(const GltfExtras&, const GltfExtras&) = default;
};

struct GltfSceneExtras {
  std::string value;

  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<GltfSceneExtras>();
  }
  friend bool operator==(const GltfSceneExtras&, const GltfSceneExtras&) = default;
};

struct GltfMeshExtras {
  std::string value;

  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<GltfMeshExtras>();
  }
  friend bool operator==(const GltfMeshExtras&, const GltfMeshExtras&) = default;
};

struct GltfMeshName {
  std::string name;

  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<GltfMeshName>();
  }
  friend bool operator==(const GltfMeshName&, const GltfMeshName&) = default;
};

struct GltfMaterialExtras {
  std::string value;

  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<GltfMaterialExtras>();
  }
  friend bool operator==(const GltfMaterialExtras&, const GltfMaterialExtras&) = default;
};

struct GltfMaterialName {
  std::string name;

  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<GltfMaterialName>();
  }
  friend bool operator==(const GltfMaterialName&, const GltfMaterialName&) = default;
};

}  // namespace kelvra_gltf::assets

namespace kelvra_gltf {
using assets::GltfExtras;
using assets::GltfMaterialExtras;
using assets::GltfMaterialName;
using assets::GltfMeshExtras;
using assets::GltfMeshName;
using assets::GltfSceneExtras;
}  // namespace kelvra_gltf
