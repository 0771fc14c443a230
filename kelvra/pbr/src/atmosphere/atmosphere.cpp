// The atmosphere camera's required components.

#include "kelvra_pbr/atmosphere.hpp"

#include <kelvra_ecs/component/component.hpp>
#include <kelvra_render/view/msaa.hpp>

namespace kelvra_pbr::atmosphere {

void Atmosphere::register_required_components(kelvra_ecs::RequiredComponentsRegistrar& registrar) {
  registrar.require<AtmosphereSettings>();
  registrar.require<kelvra_render::view::Hdr>();
}

}  // namespace kelvra_pbr::atmosphere
