// The atmosphere camera's required components.

#include "kelvra_pbr/atmosphere.hpp"

#include <kelvra_ecs/component/component.hpp>
#include <kelvra_render/view/msaa.hpp>

#include <cmath>

namespace kelvra_pbr::atmosphere {

// Makes an `Atmosphere` bring its `AtmosphereSettings` and the view's `Hdr` along as required
// components, and offers a separate check that its numbers are finite.
void Atmosphere::register_required_components(kelvra_ecs::RequiredComponentsRegistrar& registrar) {
  registrar.require<AtmosphereSettings>();
  registrar.require<kelvra_render::view::Hdr>();
}

// One NaN or infinity in any of the listed values gives false. A null `settings` is allowed and
// limits the check to the atmosphere itself. Only finiteness is tested, not range: a negative
// radius, or a top radius below the bottom one, still gives true.
bool is_finite(const Atmosphere& atmosphere, const AtmosphereSettings* settings) noexcept {
  bool finite = std::isfinite(atmosphere.bottom_radius) && std::isfinite(atmosphere.top_radius) &&
                atmosphere.ground_albedo.is_finite() && std::isfinite(atmosphere.rayleigh_density_exp_scale) &&
                atmosphere.rayleigh_scattering.is_finite() && std::isfinite(atmosphere.mie_density_exp_scale) &&
                std::isfinite(atmosphere.mie_scattering) && std::isfinite(atmosphere.mie_absorption) &&
                std::isfinite(atmosphere.mie_asymmetry) && std::isfinite(atmosphere.ozone_layer_altitude) &&
                std::isfinite(atmosphere.ozone_layer_width) && atmosphere.ozone_absorption.is_finite();
  if (settings != nullptr) {
    finite = finite && std::isfinite(settings->aerial_view_lut_max_distance) && std::isfinite(settings->scene_units_to_m);
  }
  return finite;
}

}  // namespace kelvra_pbr::atmosphere
