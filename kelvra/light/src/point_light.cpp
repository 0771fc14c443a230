/*
 * Computes six shadow frusta, one per cube face, for visible point lights with shadows enabled,
 * and declares the components a point light needs. The update system combines a fixed rotation per
 * face, a projection without a far limit and a plane placed at the light's range. It reads the set
 * of visible clusterable objects, so it has to run after cluster assignment.
 */
#include "kelvra_light/point_light.hpp"

#include "kelvra_light/cluster/components.hpp"

#include <kelvra_camera/visibility/propagate.hpp>
#include <kelvra_camera/visibility/visibility.hpp>
#include <kelvra_ecs/component/component.hpp>
#include <kelvra_transform/transform.hpp>

#include <platform/vecmath/quat.hpp>

#include <array>

namespace kelvra_light::point_light {

namespace {

using kelvra_camera::primitives::CUBE_FACE_ORIENTATIONS;
using kelvra_camera::primitives::Frustum;
using kelvra_camera::primitives::HalfSpace;
using vecmath::Mat4;
using vecmath::Quat;
using vecmath::Vec3;
using vecmath::Vec4;

// The rotation that turns local -z onto `target` with local +y toward `up`.
Quat looking_to(Vec3 target, Vec3 up) noexcept {
  // Local +z is the backward axis. For target (1,0,0) and up (0,1,0), back is (-1,0,0), right is
  // (0,0,1) and true_up is (0,1,0). Up must not be parallel to target, or the cross product is
  // zero and cannot be normalized.
  const Vec3 back = -target.normalize();
  const Vec3 right = up.cross(back).normalize();
  const Vec3 true_up = back.cross(right);
  return Quat::from_mat3(vecmath::Mat3::from_cols(right, true_up, back));
}

}  // namespace

std::array<Quat, 6> cube_face_rotations() noexcept {
  std::array<Quat, 6> rotations{};
  for (std::size_t i = 0; i < 6; ++i) {
    rotations[i] = looking_to(CUBE_FACE_ORIENTATIONS[i].direction, CUBE_FACE_ORIENTATIONS[i].up);
  }
  return rotations;
}

void PointLight::register_required_components(kelvra_ecs::RequiredComponentsRegistrar& registrar) {
  registrar.require<kelvra_camera::primitives::CubemapFrusta>();
  registrar.require<kelvra_camera::visibility::CubemapVisibleEntities>();
  registrar.require<kelvra_transform::Transform>();
  registrar.require<kelvra_camera::visibility::Visibility>();
  registrar.require<kelvra_camera::visibility::VisibilityClass>();
}

void PointLight::on_add(kelvra_ecs::DeferredWorld world, kelvra_ecs::HookContext context) {
  kelvra_camera::visibility::add_visibility_class<cluster::ClusterVisibilityClass>(world, context);
}

void PointLightTexture::register_required_components(kelvra_ecs::RequiredComponentsRegistrar& registrar) {
  registrar.require<PointLight>();
}

// Depth comes out as near / -z: with near 0.1, view z = -0.1 gives 1 and z = -10 gives 0.01,
// falling toward 0 with distance. An f of 1 gives a 90 degree field, so six faces close the cube.
Mat4 shadow_clip_from_view(float f, float near) noexcept {
  return Mat4::from_cols(Vec4(f, 0.0F, 0.0F, 0.0F), Vec4(0.0F, f, 0.0F, 0.0F), Vec4(0.0F, 0.0F, 0.0F, -1.0F),
                         Vec4(0.0F, 0.0F, near, 0.0F));
}

// Normalizing drops the transform's scale. For an unrotated light at the origin with range 20 the
// plane is (0,0,1,20), which evaluates to 15 at z = -5 and to -5 at z = -25.
HalfSpace light_far_plane(const kelvra_transform::GlobalTransform& transform, float range) noexcept {
  const Vec3 back = Vec3(transform.matrix3().z_axis).normalize();
  const Vec3 far_point = transform.translation() - back * range;
  return HalfSpace::make(Vec4(back.x, back.y, back.z, -back.dot(far_point)));
}

void update_point_light_frusta(kelvra_ecs::Res<cluster::GlobalVisibleClusterableObjects> global_lights,
                               PointLightFrustaQuery lights, ChangedPointLightsQuery changed_lights) {
  const std::array<Quat, 6> rotations = cube_face_rotations();
  const bool set_changed = global_lights.is_changed();
  const kelvra_ecs::EntityHashSet& visible = global_lights.get().entities;
  lights.for_each([&](kelvra_ecs::Entity entity, const kelvra_transform::GlobalTransform& transform,
                      const PointLight& light, kelvra_ecs::Mut<kelvra_camera::primitives::CubemapFrusta> frusta) {
    // When the visible set changed, a light may have just entered it, so unchanged lights are
    // recomputed too.
    if (!set_changed && !changed_lights.contains(entity)) return;
    if (!light.shadows_enabled || !visible.contains(entity)) return;
    const Mat4 clip_from_view = shadow_clip_from_view(1.0F, light.shadow_map_near_z);
    const Vec3 translation = transform.translation();
    const HalfSpace far_plane = light_far_plane(transform, light.range);
    kelvra_camera::primitives::CubemapFrusta& out = *frusta;
    for (std::size_t face = 0; face < 6; ++face) {
      // Only the light's translation enters here, so the faces keep their world directions however
      // the light is turned or scaled.
      const vecmath::Affine3A world_from_view =
          vecmath::Affine3A::from_rotation_translation(rotations[face], vecmath::Vec3A(translation));
      const Mat4 clip_from_world = clip_from_view * world_from_view.inverse().to_mat4();
      Frustum frustum = Frustum::from_clip_from_world_no_far(clip_from_world);
      // The projection has no far limit, so this slot takes the plane derived from the range.
      frustum.half_spaces[5] = far_plane;
      out.frusta[face] = frustum;
    }
  });
}

}  // namespace kelvra_light::point_light
