// The reflection of the light-probe components: the two debug texts of their own and the four
// component registrations.

#include "kelvra_light/reflect/probe.hpp"

#include <kelvra_ecs/reflect/component.hpp>

namespace kelvra_light::probe {

// Writes the bare type name, without braces or fields, so all light probes read the same in debug
// text.
kelvra_reflect::FmtResult LightProbe::debug(kelvra_reflect::Formatter& f) const {
  return f.write_str("LightProbe");
}

kelvra_reflect::FmtResult IrradianceVolume::debug(kelvra_reflect::Formatter& f) const {
  return f.debug_struct("IrradianceVolume")
      .field_with("voxels",
                  [&](kelvra_reflect::Formatter& inner) {
                    // The closure captures `this` and runs while the text is being written, so
                    // `voxels` is read from the live component. It is written by its own
                    // reflection, whereas the two fields after it are formatted directly.
                    return kelvra_reflect::as_partial_reflect(voxels).debug(inner);
                  })
      .field("intensity", intensity)
      .field("affects_lightmapped_meshes", affects_lightmapped_meshes)
      .finish();
}

}  // namespace kelvra_light::probe

namespace kelvra_reflect {

using kelvra_light::probe::EnvironmentMapLight;
using kelvra_light::probe::GeneratedEnvironmentMapLight;
using kelvra_light::probe::IrradianceVolume;
using kelvra_light::probe::LightProbe;

// This and the three registrations below share one helper, so the probe components carry the same
// set of reflection entries, a default among them. A component without a default would need its
// own list.
TypeRegistration GetTypeRegistration<LightProbe>::get_type_registration() {
  return kelvra_ecs::reflect::default_component_registration<LightProbe>();
}

TypeRegistration GetTypeRegistration<EnvironmentMapLight>::get_type_registration() {
  return kelvra_ecs::reflect::default_component_registration<EnvironmentMapLight>();
}

TypeRegistration GetTypeRegistration<IrradianceVolume>::get_type_registration() {
  return kelvra_ecs::reflect::default_component_registration<IrradianceVolume>();
}

TypeRegistration GetTypeRegistration<GeneratedEnvironmentMapLight>::get_type_registration() {
  return kelvra_ecs::reflect::default_component_registration<GeneratedEnvironmentMapLight>();
}

}  // namespace kelvra_reflect
