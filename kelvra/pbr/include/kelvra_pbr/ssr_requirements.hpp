#pragma once

// The components the reflections' camera component brings along: `DepthPrepass`, then
// `DeferredPrepass`, each by its default. `ScreenSpaceReflections::register_required_components`
// forwards here, so that both screen-space effects state their requirements in one place.

namespace kelvra_ecs {
class RequiredComponentsRegistrar;
}  // namespace kelvra_ecs

namespace kelvra_pbr::ssr {

void register_screen_space_reflections_requirements(kelvra_ecs::RequiredComponentsRegistrar& registrar);

}  // namespace kelvra_pbr::ssr
