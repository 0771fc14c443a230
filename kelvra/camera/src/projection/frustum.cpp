/*
 * Computes a camera's world-space frustum from its projection and transform. The three entry
 * points differ just in where they get the clip matrix and the far distance, and they share one
 * function that inverts the transform and builds the planes. The far distance travels separately
 * because a perspective matrix here does not contain it.
 */
#include "kelvra_camera/primitives/frustum.hpp"
#include "kelvra_camera/projection/camera_projection.hpp"
#include "kelvra_camera/projection/orthographic.hpp"
#include "kelvra_camera/projection/perspective.hpp"

#include <kelvra_transform/global_transform.hpp>

namespace kelvra_camera::projection {

primitives::Frustum frustum_from_projection(
    const vecmath::Mat4& clip_from_view, float far,
    const kelvra_transform::components::global_transform::GlobalTransform& camera_transform) noexcept {
  const vecmath::Affine3A& world_from_view = camera_transform.affine();
  // The inverse by cofactors; a singular transform is not detected and gives non-finite values.
  const vecmath::Mat4 clip_from_world = clip_from_view * world_from_view.inverse().to_mat4();
  const vecmath::Vec3A back = world_from_view.matrix3.z_axis;
  // The far plane is placed by multiplying this axis by far, so it needs unit length. With a z
  // axis of (0, 0, 2) and far 100, the plane would otherwise sit 200 units away.
  const vecmath::Vec3 backward = vecmath::Vec3(back * (1.0F / back.length()));
  return primitives::Frustum::from_clip_from_world_custom_far(clip_from_world, camera_transform.translation(),
                                                              backward, far);
}

primitives::Frustum compute_frustum(
    const PerspectiveProjection& projection,
    const kelvra_transform::components::global_transform::GlobalTransform& camera_transform) noexcept {
  return frustum_from_projection(projection.get_clip_from_view(), projection.far, camera_transform);
}

primitives::Frustum compute_frustum(
    const OrthographicProjection& projection,
    const kelvra_transform::components::global_transform::GlobalTransform& camera_transform) noexcept {
  return frustum_from_projection(projection.get_clip_from_view(), projection.far, camera_transform);
}

primitives::Frustum DynCameraProjection::compute_frustum(
    const kelvra_transform::components::global_transform::GlobalTransform& camera_transform) const noexcept {
  return frustum_from_projection(get_clip_from_view(), far(), camera_transform);
}

}  // namespace kelvra_camera::projection
