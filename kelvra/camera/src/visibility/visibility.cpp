#include "kelvra_camera/visibility/visibility.hpp"

#include "kelvra_camera/visibility/update_frusta.hpp"

#include <kelvra_ecs/component/component.hpp>
#include <kelvra_ecs/hierarchy/hierarchy.hpp>
#include <kelvra_ecs/world/deferred_world.hpp>

namespace kelvra_camera::visibility {

void InheritedVisibility::on_insert(kelvra_ecs::DeferredWorld world, kelvra_ecs::HookContext context) {
  kelvra_ecs::validate_parent_has_component(world, context);
}

// The order is the order in which a bare `Visibility` gains them.
void Visibility::register_required_components(kelvra_ecs::RequiredComponentsRegistrar& registrar) {
  registrar.require<InheritedVisibility>();
  registrar.require<ViewVisibility>();
}

void update_frusta(UpdateFrustaQuery views) {
  for (auto [transform, projection, frustum] : views.iter()) {
    *frustum = projection.compute_frustum(transform);
  }
}

}  // namespace kelvra_camera::visibility
