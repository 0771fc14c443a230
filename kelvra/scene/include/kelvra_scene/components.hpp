#pragma once

// The scene root components (module kelvra_scene::components): an entity that carries one becomes
// the root under which an instance of the named scene is spawned. Their reflection is kept out of
// this header (kelvra_scene/reflect/components.hpp).

#include "kelvra_scene/dynamic_scene.hpp"
#include "kelvra_scene/scene.hpp"

#include <kelvra_asset/handle.hpp>
#include <kelvra_ecs/component/component_clone.hpp>
#include <kelvra_ecs/component/component_traits.hpp>

namespace kelvra_scene::components {

// Asks for an instance of a `Scene` under this entity. Stored in tables; inserting it brings a
// `Transform` (identity) and then a `Visibility` (`Inherited`), with what those require, when the
// entity lacks them. Clones share the asset. The default holds the default handle. Two roots are
// equal when their handles name the same asset.
struct SceneRoot {
  kelvra_asset::Handle<Scene> handle;

  static void register_required_components(kelvra_ecs::RequiredComponentsRegistrar& registrar);
  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<SceneRoot>();
  }

  friend bool operator==(const SceneRoot&, const SceneRoot&) = default;
};

// As `SceneRoot`, for a `DynamicScene`.
struct DynamicSceneRoot {
  kelvra_asset::Handle<DynamicScene> handle;

  static void register_required_components(kelvra_ecs::RequiredComponentsRegistrar& registrar);
  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<DynamicSceneRoot>();
  }

  friend bool operator==(const DynamicSceneRoot&, const DynamicSceneRoot&) = default;
};

}  // namespace kelvra_scene::components

namespace kelvra_scene {
using components::DynamicSceneRoot;
using components::SceneRoot;
}  // namespace kelvra_scene
