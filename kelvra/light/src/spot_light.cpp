/*
 * Attaches to spot lights the components that visibility and clustering rely on, and keeps the
 * frustum of visible shadow-casting ones current. The world-from-view and clip-from-view matrices
 * depend only on the light's own transform, angle and near plane. The update joins them into one
 * clip-from-world matrix, takes the half-spaces from it, and closes the volume at the light's
 * range.
 */
#include "kelvra_light/spot_light.hpp"

#include "kelvra_light/cluster/components.hpp"
#include "kelvra_light/point_light.hpp"

#include <kelvra_camera/visibility/propagate.hpp>
#include <kelvra_camera/visibility/visibility.hpp>
#include <kelvra_ecs/component/component.hpp>
#include <kelvra_transform/transform.hpp>

#include <cmath>

namespace kelvra_light::spot_light {

using vecmath::Mat4;
using vecmath::Vec3;
using vecmath::Vec4;

void SpotLight::register_required_components(kelvra_ecs::RequiredComponentsRegistrar& registrar) {
  registrar.require<kelvra_camera::primitives::Frustum>();
  registrar.require<kelvra_camera::visibility::VisibleMeshEntities>();
  registrar.require<kelvra_transform::Transform>();
  registrar.require<kelvra_camera::visibility::Visibility>();
  registrar.require<kelvra_camera::visibility::VisibilityClass>();
}

void SpotLight::on_add(kelvra_ecs::DeferredWorld world, kelvra_ecs::HookContext context) {
  kelvra_camera::visibility::add_visibility_class<cluster::ClusterVisibilityClass>(world, context);
}

void SpotLightTexture::register_required_components(kelvra_ecs::RequiredComponentsRegistrar& registrar) {
  registrar.require<SpotLight>();
}

vecmath::Affine3A spot_light_world_from_view(const kelvra_transform::GlobalTransform& transform) noexcept {
  // An orthonormal basis around the back direction b, continuous except where b.z changes sign.
  const Vec3 b = Vec3(transform.matrix3().z_axis).normalize();
  // copysign gives 1 or -1 even for a zero b.z, so s + b.z is at least 1 in size and the division
  // below is defined. For b = (0, 0, 1), a is -0.5 and x and y come out as the plain X and Y axes.
  const float s = std::copysign(1.0F, b.z);
  const float a = -1.0F / (s + b.z);
  const float c = b.x * b.y * a;
  const Vec3 x(1.0F + s * b.x * b.x * a, s * c, -s * b.x);
  const Vec3 y(c, s + b.y * b.y * a, -b.y);
  return vecmath::Affine3A(vecmath::Mat3A::from_cols(vecmath::Vec3A(x), vecmath::Vec3A(y), vecmath::Vec3A(b)),
                           vecmath::Vec3A(transform.translation()));
}

Mat4 spot_light_clip_from_view(float angle, float near_z) noexcept {
  // The angle runs from the axis to the cone's edge, so the full field of view is twice that: pi/4
  // gives a focal scale of 1.
  const float fov = 2.0F * angle;
  return point_light::shadow_clip_from_view(1.0F / std::tan(fov * 0.5F), near_z);
}

void update_spot_light_frusta(kelvra_ecs::Res<cluster::GlobalVisibleClusterableObjects> global_lights,
                              SpotLightFrustaQuery lights, ChangedSpotLightsQuery changed_lights) {
  const bool set_changed = global_lights.is_changed();
  const kelvra_ecs::EntityHashSet& visible = global_lights.get().entities;
  lights.for_each([&](kelvra_ecs::Entity entity, const kelvra_transform::GlobalTransform& transform,
                      const SpotLight& light, kelvra_ecs::Mut<kelvra_camera::primitives::Frustum> frustum) {
    // A changed visible set forces all lights through, because a light that has just become
    // visible may hold an old frustum without having changed itself.
    if (!set_changed && !changed_lights.contains(entity)) return;
    if (!light.shadows_enabled || !visible.contains(entity)) return;
    const vecmath::Affine3A world_from_view = spot_light_world_from_view(transform);
    const Mat4 clip_from_view = spot_light_clip_from_view(light.outer_angle, light.shadow_map_near_z);
    const Mat4 clip_from_world = clip_from_view * world_from_view.inverse().to_mat4();
    kelvra_camera::primitives::Frustum result =
        kelvra_camera::primitives::Frustum::from_clip_from_world_no_far(clip_from_world);
    // The projection supplies no far limit, so slot 5 is filled from the range.
    result.half_spaces[5] = point_light::light_far_plane(transform, light.range);
    *frustum = result;
  });
}

}  // namespace kelvra_light::spot_light
