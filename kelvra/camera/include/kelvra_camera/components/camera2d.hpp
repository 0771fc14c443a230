#pragma once

// `Camera2d`, module kelvra_camera::components: marks an entity as a 2D camera.
//
// A component of table storage, mutable, without hooks, copied when its entity is cloned.
// Reflection: kelvra_camera/components/reflect.hpp, which this header does not include.

#include <kelvra_ecs/component/component_clone.hpp>

namespace kelvra_camera::components {

struct Camera2d {
  friend constexpr bool operator==(const Camera2d&, const Camera2d&) = default;

  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<Camera2d>();
  }
};

}  // namespace kelvra_camera::components

namespace kelvra_camera {
using components::Camera2d;
}  // namespace kelvra_camera
