// The reflection of the volumetric components: their debug texts and component registrations.

#include "kelvra_light/reflect/volumetric.hpp"

#include <kelvra_ecs/reflect/component.hpp>

namespace kelvra_light::volumetric {

namespace {

// Writes a field through its own reflection (colors, the optional texture, the offset).
template <class T>
auto reflected_text(const T& value) {
  // Keeps a reference to the field, so the closure must be used before the component goes away.
  // The debug methods below pass it directly to `field_with`.
  return [&value](kelvra_reflect::Formatter& inner) { return kelvra_reflect::as_partial_reflect(value).debug(inner); };
}

}  // namespace

// The colour is written by its own reflection and the plain numbers directly. The chained calls
// fix the order of the fields in the text.
kelvra_reflect::FmtResult VolumetricFog::debug(kelvra_reflect::Formatter& f) const {
  return f.debug_struct("VolumetricFog")
      .field_with("ambient_color", reflected_text(ambient_color))
      .field("ambient_intensity", ambient_intensity)
      .field("jitter", jitter)
      .field("step_count", step_count)
      .finish();
}

// A bare name without braces: the text shows no state of the component.
kelvra_reflect::FmtResult VolumetricLight::debug(kelvra_reflect::Formatter& f) const {
  return f.write_str("VolumetricLight");
}

// Four fields go through their own reflection: the two colours, the optional texture and its
// offset. The scalar factors are formatted directly. The two kinds are interleaved to keep one
// field order, so a new field belongs at its place in the sequence and not with others of its
// kind.
kelvra_reflect::FmtResult FogVolume::debug(kelvra_reflect::Formatter& f) const {
  return f.debug_struct("FogVolume")
      .field_with("fog_color", reflected_text(fog_color))
      .field("density_factor", density_factor)
      .field_with("density_texture", reflected_text(density_texture))
      .field_with("density_texture_offset", reflected_text(density_texture_offset))
      .field("absorption", absorption)
      .field("scattering", scattering)
      .field("scattering_asymmetry", scattering_asymmetry)
      .field_with("light_tint", reflected_text(light_tint))
      .field("light_intensity", light_intensity)
      .finish();
}

}  // namespace kelvra_light::volumetric

namespace kelvra_reflect {

// The three volumetric components share the default-component helper, so each must have a default
// value that reflection can fall back on.
TypeRegistration GetTypeRegistration<kelvra_light::volumetric::VolumetricFog>::get_type_registration() {
  return kelvra_ecs::reflect::default_component_registration<kelvra_light::volumetric::VolumetricFog>();
}

TypeRegistration GetTypeRegistration<kelvra_light::volumetric::VolumetricLight>::get_type_registration() {
  return kelvra_ecs::reflect::default_component_registration<kelvra_light::volumetric::VolumetricLight>();
}

TypeRegistration GetTypeRegistration<kelvra_light::volumetric::FogVolume>::get_type_registration() {
  return kelvra_ecs::reflect::default_component_registration<kelvra_light::volumetric::FogVolume>();
}

}  // namespace kelvra_reflect
