/*
 * Makes Camera a required component of AmbientLight, so adding the light to an entity without a
 * camera brings one along.
 */
#include "kelvra_light/ambient_light.hpp"

#include <kelvra_camera/camera/camera.hpp>
#include <kelvra_ecs/component/component.hpp>

namespace kelvra_light::ambient_light {

void AmbientLight::register_required_components(kelvra_ecs::RequiredComponentsRegistrar& registrar) {
  registrar.require<kelvra_camera::camera::Camera>();
}

}  // namespace kelvra_light::ambient_light
