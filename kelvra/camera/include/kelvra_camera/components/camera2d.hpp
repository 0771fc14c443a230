#pragma once

// `Camera2d`, module kelvra_camera::components: marks an entity as a 2D camera.
//
// Inserting it brings, where the entity lacks them, a `Camera` (its default, with what `Camera`
// itself requires), a `Projection::Orthographic` holding the 2D orthographic projection (`near`
// -1000, `far` 1000, origin at the centre, `WindowSize`, scale 1) and that projection's `Frustum`
// for a camera at the origin; the last replaces the zero frustum `Camera` would bring.
//
// A component of table storage, mutable, without hooks, copied when its entity is cloned.
// Reflection: kelvra_camera/components/reflect.hpp, which this header does not include.

#include <kelvra_ecs/component/component_clone.hpp>

namespace kelvra_ecs {
class RequiredComponentsRegistrar;
}  // namespace kelvra_ecs

namespace kelvra_camera::components {

struct Camera2d {
  friend constexpr bool operator==(const Camera2d&, const Camera2d&) = default;

  static void register_required_components(kelvra_ecs::RequiredComponentsRegistrar& registrar);

  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<Camera2d>();
  }
};

}  // namespace kelvra_camera::components

namespace kelvra_camera {
using components::Camera2d;
}  // namespace kelvra_camera
