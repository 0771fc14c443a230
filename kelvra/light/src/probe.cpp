/*
 * Declares which components a light probe and an irradiance volume bring along, so that adding
 * either one also gives the entity a transform and a visibility.
 */
#include "kelvra_light/probe.hpp"

#include <kelvra_camera/visibility/visibility.hpp>
#include <kelvra_ecs/component/component.hpp>
#include <kelvra_transform/transform.hpp>

namespace kelvra_light::probe {

void LightProbe::register_required_components(kelvra_ecs::RequiredComponentsRegistrar& registrar) {
  registrar.require<kelvra_transform::Transform>();
  registrar.require<kelvra_camera::visibility::Visibility>();
}

// The probe's own requirements (`Transform`, `Visibility`) come along through `LightProbe`.
void IrradianceVolume::register_required_components(kelvra_ecs::RequiredComponentsRegistrar& registrar) {
  registrar.require<LightProbe>();
}

}  // namespace kelvra_light::probe
