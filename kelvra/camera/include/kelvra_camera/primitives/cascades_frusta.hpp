#pragma once

// `CascadesFrusta`, module kelvra_camera::primitives: the frusta of a directional light's shadow
// cascades, one list per view. Reflection lives in reflect.hpp.

#include <kelvra_camera/primitives/frustum.hpp>

#include <kelvra_ecs/component/component_clone.hpp>
#include <kelvra_ecs/entity/entity.hpp>

#include <vector>

namespace kelvra_camera::primitives {

// Key: the view (camera) entity the cascades were computed for; value: one frustum per cascade, in
// the order of that view's cascades, each with its far half-space. The default is the empty map;
// the light's owner replaces the whole map whenever it updates the light.
struct CascadesFrusta {
  kelvra_ecs::EntityHashMap<std::vector<Frustum>> frusta;

  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<CascadesFrusta>();
  }

  friend bool operator==(const CascadesFrusta&, const CascadesFrusta&) = default;
};

}  // namespace kelvra_camera::primitives

namespace kelvra_camera {
using primitives::CascadesFrusta;
}  // namespace kelvra_camera
