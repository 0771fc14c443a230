/*
 * Builds bounding boxes and frustum planes and runs the overlap tests used for culling. A frustum
 * is six half-spaces in the fixed order left, right, bottom, top, near, far, and the tests leave
 * out near or far by that index. A volume is reduced to a centre and a radius along a plane
 * normal, and it is rejected once its signed distance plus radius is not positive. The comparisons
 * are phrased so that a NaN distance rejects nothing, which is how an absent far plane works.
 */
#include "kelvra_camera/primitives/aabb.hpp"
#include "kelvra_camera/primitives/frustum.hpp"
#include "kelvra_camera/primitives/sphere.hpp"

#include <cmath>
#include <limits>

// The groupings of the sums below are part of the results: the culling passes on the CPU and the
// GPU must agree bit for bit at the planes, so every dot product is written out in a fixed order.

namespace kelvra_camera::primitives {

namespace {

using vecmath::Affine3A;
using vecmath::Mat3A;
using vecmath::Mat4;
using vecmath::Vec3;
using vecmath::Vec3A;
using vecmath::Vec4;

float dot3(Vec3A a, Vec3A n) noexcept { return (a.x * n.x + a.y * n.y) + a.z * n.z; }

float abs_dot(Vec3A axis, Vec3A n) noexcept { return std::fabs(dot3(axis, n)); }

// The world position of the box centre.
Vec3A world_center(const Aabb& aabb, const Affine3A& world_from_local) noexcept {
  const Mat3A& m = world_from_local.matrix3;
  const Vec3A c = aabb.center;
  return world_from_local.translation + ((m.x_axis * c.x + m.y_axis * c.y) + m.z_axis * c.z);
}

// n·c + d for the point c.
float signed_distance(const HalfSpace& h, Vec3A c) noexcept {
  // The z product is paired with the plane offset here, unlike the grouping in dot3. Regrouping
  // can change the last bits of the result and so flip a test right at a plane.
  const Vec4 nd = h.normal_d;
  return (nd.x * c.x + nd.y * c.y) + (nd.z * c.z + nd.w);
}

Vec4 row_sum(Vec4 a, Vec4 b) noexcept { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }
Vec4 row_difference(Vec4 a, Vec4 b) noexcept { return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w}; }

}  // namespace

// ---------------------------------------------------------------------------------------------- Aabb

Aabb Aabb::from_min_max(Vec3 minimum, Vec3 maximum) noexcept {
  // Corners (0, 0, 0) and (2, 4, 6) give centre (1, 2, 3) and half extents (1, 2, 3). The corners
  // are not sorted, so a minimum above its maximum yields a negative half extent.
  const Vec3 center = (maximum + minimum) * 0.5F;
  const Vec3 half = (maximum - minimum) * 0.5F;
  return Aabb{Vec3A(center.x, center.y, center.z), Vec3A(half.x, half.y, half.z)};
}

std::optional<Aabb> Aabb::from_points(std::span<const Vec3> points) noexcept {
  if (points.empty()) {
    return std::nullopt;
  }
  // Seeding both corners from the first point avoids sentinel values and lets a single point give
  // a box with zero half extents.
  Vec3 lo = points.front();
  Vec3 hi = points.front();
  for (const Vec3& p : points.subspan(1)) {
    lo = Vec3(lo.x < p.x ? lo.x : p.x, lo.y < p.y ? lo.y : p.y, lo.z < p.z ? lo.z : p.z);
    hi = Vec3(hi.x > p.x ? hi.x : p.x, hi.y > p.y ? hi.y : p.y, hi.z > p.z ? hi.z : p.z);
  }
  return from_min_max(lo, hi);
}

// Half the length of the box's shadow on the normal. The absolute values make the sign of an axis
// irrelevant, and scale enters through the length of the matrix columns. With identity axes, half
// extents (1, 2, 3) and normal (0, 1, 0) the result is 2.
float Aabb::relative_radius(Vec3A normal, const Mat3A& axes) const noexcept {
  const Vec3A h = half_extents;
  return h.z * abs_dot(axes.z_axis, normal) +
         (h.x * abs_dot(axes.x_axis, normal) + h.y * abs_dot(axes.y_axis, normal));
}

// ---------------------------------------------------------------------------------------------- Sphere

bool Sphere::intersects_obb(const Aabb& aabb, const Affine3A& world_from_local) const noexcept {
  const Vec3A v = world_center(aabb, world_from_local) - center;
  const float dist = std::sqrt(v.z * v.z + (v.x * v.x + v.y * v.y));
  if (dist == 0.0F) {
    // One centre: the direction between the centres is undefined, and the sphere holds the box's
    // centre, so they overlap. NaN in the radius, the extents or the linear part still reports no
    // overlap, as it does everywhere else in this test.
    const Mat3A& m = world_from_local.matrix3;
    const float extents = aabb.relative_radius(Vec3A(1.0F, 0.0F, 0.0F), m) +
                          aabb.relative_radius(Vec3A(0.0F, 1.0F, 0.0F), m) +
                          aabb.relative_radius(Vec3A(0.0F, 0.0F, 1.0F), m);
    return !std::isnan(radius + extents);
  }
  const Vec3A u = v / dist;
  // Tests just the line between the two centres. A gap along it proves the shapes are apart, but a
  // near miss at a box corner can still count as overlap. Exact contact does not count, because
  // the comparison is strict.
  return dist < radius + aabb.relative_radius(u, world_from_local.matrix3);
}

// ---------------------------------------------------------------------------------------------- HalfSpace

HalfSpace HalfSpace::make(Vec4 normal_d) noexcept {
  const Vec4 v = normal_d;
  // The offset is scaled together with the normal, so signed distances come out in world units:
  // (0, 0, 2, 6) becomes (0, 0, 1, 3). A zero normal makes k infinite and the normal NaN.
  const float k = 1.0F / std::sqrt(v.z * v.z + (v.x * v.x + v.y * v.y));
  return HalfSpace{Vec4(v.x * k, v.y * k, v.z * k, v.w * k)};
}

// ---------------------------------------------------------------------------------------------- Frustum

Frustum Frustum::from_clip_from_world_no_far(const Mat4& clip_from_world) noexcept {
  const Vec4 r0 = clip_from_world.row(0);
  const Vec4 r1 = clip_from_world.row(1);
  const Vec4 r2 = clip_from_world.row(2);
  const Vec4 r3 = clip_from_world.row(3);
  constexpr float NAN_F = std::numeric_limits<float>::quiet_NaN();
  Frustum f;
  // In clip space the left side is x >= -w, so row 3 plus row 0 gives a plane that is positive
  // inside. The next three follow the same pattern, and the near plane is z <= w because depth is
  // reversed.
  f.half_spaces[0] = HalfSpace::make(row_sum(r3, r0));
  f.half_spaces[1] = HalfSpace::make(row_difference(r3, r0));
  f.half_spaces[2] = HalfSpace::make(row_sum(r3, r1));
  f.half_spaces[3] = HalfSpace::make(row_difference(r3, r1));
  f.half_spaces[4] = HalfSpace::make(row_difference(r3, r2));
  // With a NaN normal the signed distance is NaN and the rejection test is false, so this slot
  // culls nothing until a caller replaces it.
  f.half_spaces[5] = HalfSpace{Vec4(NAN_F, NAN_F, NAN_F, std::numeric_limits<float>::infinity())};
  return f;
}

Frustum Frustum::from_clip_from_world(const Mat4& clip_from_world) noexcept {
  Frustum f = from_clip_from_world_no_far(clip_from_world);
  // Reversed depth puts the far plane at z = 0, which is row 2 alone. For a projection without a
  // far limit that row has a zero normal, and the resulting NaN plane rejects nothing.
  f.half_spaces[5] = HalfSpace::make(clip_from_world.row(2));
  return f;
}

Frustum Frustum::from_clip_from_world_custom_far(const Mat4& clip_from_world, Vec3 view_translation,
                                                 Vec3 view_backward, float far) noexcept {
  Frustum f = from_clip_from_world_no_far(clip_from_world);
  const Vec3 b = view_backward;
  // c is a point on the far plane, and the normal points back at the camera. With the camera at
  // the origin, b = (0, 0, 1) and far = 100 the plane is (0, 0, 1, 100): z = -50 gives 50, inside,
  // and z = -150 gives -50, outside.
  const Vec3 c = view_translation - b * far;
  const float b_dot_c = b.z * c.z + (b.x * c.x + b.y * c.y);
  f.half_spaces[5] = HalfSpace::make(Vec4(b.x, b.y, b.z, -b_dot_c));
  return f;
}

bool Frustum::intersects_sphere(const Sphere& sphere, bool intersect_far) const noexcept {
  // Dropping the far plane by shortening the loop works because it sits last in the array.
  const std::size_t count = intersect_far ? 6 : 5;
  for (std::size_t i = 0; i < count; ++i) {
    if (signed_distance(half_spaces[i], sphere.center) + sphere.radius <= 0.0F) {
      return false;
    }
  }
  return true;
}

bool Frustum::intersects_obb(const Aabb& aabb, const Affine3A& world_from_local, bool intersect_near,
                             bool intersect_far) const noexcept {
  const Vec3A c = world_center(aabb, world_from_local);
  for (std::size_t i = 0; i < 6; ++i) {
    if ((i == 4 && !intersect_near) || (i == 5 && !intersect_far)) {
      continue;
    }
    const HalfSpace& h = half_spaces[i];
    const Vec3A n(h.normal_d.x, h.normal_d.y, h.normal_d.z);
    const float r = aabb.relative_radius(n, world_from_local.matrix3);
    if (signed_distance(h, c) + r <= 0.0F) {
      return false;
    }
  }
  // No single plane excluded the box. It may still lie outside near a frustum corner, so true
  // means possibly visible.
  return true;
}

}  // namespace kelvra_camera::primitives
