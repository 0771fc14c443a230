/*
 * Declares which components come along with a 3D or a 2D camera: both bring Camera and Projection,
 * and the 2D one supplies its own orthographic projection with a frustum to match.
 */
#include "kelvra_camera/camera/camera.hpp"
#include "kelvra_camera/components/camera2d.hpp"
#include "kelvra_camera/components/camera3d.hpp"
#include "kelvra_camera/primitives/frustum.hpp"
#include "kelvra_camera/projection/orthographic.hpp"
#include "kelvra_camera/projection/projection.hpp"

#include <kelvra_ecs/component/component.hpp>
#include <kelvra_transform/global_transform.hpp>
#include <kelvra_transform/transform.hpp>

namespace kelvra_camera::components {

void Camera3d::register_required_components(kelvra_ecs::RequiredComponentsRegistrar& registrar) {
  registrar.require<camera::Camera>();
  registrar.require<projection::Projection>();
}

// The frustum is declared here, directly, so that it replaces the zero one `Camera` requires.
void Camera2d::register_required_components(kelvra_ecs::RequiredComponentsRegistrar& registrar) {
  registrar.require<camera::Camera>();
  registrar.require<projection::Projection>(
      [] { return projection::Projection(projection::OrthographicProjection::default_for_2d()); });
  // Worked out from the same default_for_2d() projection as above, seen from a default transform.
  // If one of the two projections changes, the other has to follow, or the frustum no longer fits.
  registrar.require<primitives::Frustum>([] {
    return projection::compute_frustum(
        projection::OrthographicProjection::default_for_2d(),
        kelvra_transform::GlobalTransform::from(kelvra_transform::Transform{}));
  });
}

}  // namespace kelvra_camera::components
