#include "kelvra_light/volumetric.hpp"

#include <kelvra_camera/visibility/visibility.hpp>
#include <kelvra_ecs/component/component.hpp>
#include <kelvra_transform/transform.hpp>

namespace kelvra_light::volumetric {

// The box is placed by the entity's transform and drawn only where it is visible; `Transform`
// brings `GlobalTransform` and `TransformTreeChanged`, `Visibility` the inherited and view
// visibility.
void FogVolume::register_required_components(kelvra_ecs::RequiredComponentsRegistrar& registrar) {
  registrar.require<kelvra_transform::Transform>();
  registrar.require<kelvra_camera::visibility::Visibility>();
}

}  // namespace kelvra_light::volumetric
