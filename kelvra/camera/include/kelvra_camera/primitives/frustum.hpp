#pragma once

// `HalfSpace` and `Frustum`, module kelvra_camera::primitives: the planes that bound what a camera
// or a light sees, and the conservative culling tests against them. A point p is inside a half-space
// when n·p + d > 0; a point on the plane is outside. `Frustum` is a component; its reflection lives
// in reflect/primitives.hpp and shows no fields.

#include <kelvra_camera/primitives/aabb.hpp>
#include <kelvra_camera/primitives/sphere.hpp>

#include <kelvra_ecs/component/component_clone.hpp>

#include <platform/vecmath/affine.hpp>
#include <platform/vecmath/mat.hpp>
#include <platform/vecmath/vec.hpp>

#include <array>

namespace kelvra_camera::primitives {

// One oriented plane: x, y, z of `normal_d` are the normal n, w is the distance term d. The default
// is four zeros.
struct HalfSpace {
  vecmath::Vec4 normal_d{};

  // Scales all four components by the reciprocal length of the normal, so that n·p + d is the
  // signed distance of p. A zero normal gives NaN normal components and an infinite or NaN d.
  static HalfSpace make(vecmath::Vec4 normal_d) noexcept;

  friend bool operator==(const HalfSpace&, const HalfSpace&) = default;
};

// Six half-spaces in the fixed order left, right, bottom, top, near, far. The default is six zero
// half-spaces, which reject every finite box.
struct Frustum {
  std::array<HalfSpace, 6> half_spaces{};

  // Half-spaces 0 to 4 from the rows of `clip_from_world`; half-space 5 is (NaN, NaN, NaN, +inf),
  // which never rejects: the frustum has no far limit.
  static Frustum from_clip_from_world_no_far(const vecmath::Mat4& clip_from_world) noexcept;
  // As the no-far frustum, with half-space 5 the clip-space side z > 0: the far plane of a
  // reverse-depth projection.
  static Frustum from_clip_from_world(const vecmath::Mat4& clip_from_world) noexcept;
  // As the no-far frustum, with half-space 5 bounding the points less than `far` in front of a viewer
  // at `view_translation` that looks along -`view_backward` (a unit vector).
  static Frustum from_clip_from_world_custom_far(const vecmath::Mat4& clip_from_world,
                                                 vecmath::Vec3 view_translation, vecmath::Vec3 view_backward,
                                                 float far) noexcept;

  // False when the sphere lies wholly outside one of half-spaces 0 to 4, or 5 with `intersect_far`.
  // Touching from outside rejects; NaN never does.
  [[nodiscard]] bool intersects_sphere(const Sphere& sphere, bool intersect_far) const noexcept;
  // False when the box `aabb`, carried into world space by `world_from_local`, lies wholly outside
  // one tested half-space; half-space 4 is tested with `intersect_near`, 5 with `intersect_far`.
  // Touching rejects; NaN never does.
  [[nodiscard]] bool intersects_obb(const Aabb& aabb, const vecmath::Affine3A& world_from_local,
                                    bool intersect_near, bool intersect_far) const noexcept;

  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<Frustum>();
  }

  friend bool operator==(const Frustum&, const Frustum&) = default;
};

}  // namespace kelvra_camera::primitives

namespace kelvra_camera {
using primitives::Frustum;
using primitives::HalfSpace;
}  // namespace kelvra_camera
