#include "kelvra_camera/camera/camera.hpp"

#include "kelvra_camera/camera/exposure.hpp"
#include "kelvra_camera/primitives/frustum.hpp"
#include "kelvra_camera/visibility/visibility.hpp"

#include <kelvra_ecs/component/component.hpp>
#include <kelvra_transform/transform.hpp>

namespace kelvra_camera::camera {

// The order is the order in which a bare camera gains them.
void Camera::register_required_components(kelvra_ecs::RequiredComponentsRegistrar& registrar) {
  registrar.require<primitives::Frustum>();
  registrar.require<CameraMainTextureUsages>();
  registrar.require<visibility::VisibleEntities>();
  registrar.require<kelvra_transform::Transform>();
  registrar.require<visibility::Visibility>();
}

}  // namespace kelvra_camera::camera
