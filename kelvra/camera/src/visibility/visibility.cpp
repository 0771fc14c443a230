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

namespace {
bool finite(const kelvra_transform::GlobalTransform& transform) noexcept {
  const vecmath::Affine3A& a = transform.affine();
  return a.matrix3.x_axis.is_finite() && a.matrix3.y_axis.is_finite() && a.matrix3.z_axis.is_finite() &&
         a.translation.is_finite();
}
}  // namespace

void update_frusta(UpdateFrustaQuery views) {
  for (auto [transform, projection, frustum] : views.iter()) {
    // A frustum made from a NaN or infinite value holds NaN half-spaces, which the light
    // clustering takes as outside: every light of the view would be culled. The last frustum made
    // from whole values stays (the camera keeps its last projection too, and is left out of the
    // frame while its transform is bad).
    if (!finite(transform) || !projection.is_usable()) [[unlikely]] continue;
    *frustum = projection.compute_frustum(transform);
  }
}

}  // namespace kelvra_camera::visibility
