/*
 * Makes the reflection settings require the depth and deferred prepasses, the two that
 * ssr_pipeline_key() takes for granted in every key.
 */
#include "kelvra_pbr/ssr_requirements.hpp"

#include <kelvra_core_pipeline/prepass/markers.hpp>
#include <kelvra_ecs/component/component.hpp>

namespace kelvra_pbr::ssr {

void register_screen_space_reflections_requirements(kelvra_ecs::RequiredComponentsRegistrar& registrar) {
  registrar.require<kelvra_core_pipeline::prepass::DepthPrepass>();
  registrar.require<kelvra_core_pipeline::prepass::DeferredPrepass>();
}

}  // namespace kelvra_pbr::ssr
