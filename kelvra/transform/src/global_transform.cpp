/*
 * Turns local placements into affine matrices and composes them one parent-child step at a time. A
 * product first builds the child's own affine through `from`, then multiplies it by the parent's
 * matrix column by column, so both paths share one quaternion conversion. Equality compares exact
 * floats, and propagation uses it to decide whether a recomputed world transform needs storing.
 */
#include "kelvra_transform/global_transform.hpp"

#include <kelvra_ecs/hierarchy/hierarchy.hpp>

namespace kelvra_transform::components::global_transform {

namespace {

// M * v, summed as (x_axis * v.x + y_axis * v.y) + z_axis * v.z.
vecmath::Vec3A mul_vec(const vecmath::Mat3A& m, float vx, float vy, float vz) noexcept {
  // Float addition is not associative, so the parentheses matter: another grouping can change the
  // last bits, and with them exact comparisons against stored transforms.
  return vecmath::Vec3A((m.x_axis.x * vx + m.y_axis.x * vy) + m.z_axis.x * vz,
                        (m.x_axis.y * vx + m.y_axis.y * vy) + m.z_axis.y * vz,
                        (m.x_axis.z * vx + m.y_axis.z * vy) + m.z_axis.z * vz);
}

bool lanes_equal(const vecmath::Vec3A& a, const vecmath::Vec3A& b) noexcept {
  return a.x == b.x && a.y == b.y && a.z == b.z;
}

}  // namespace

GlobalTransform GlobalTransform::from(const Transform& t) noexcept {
  // The rotation matrix of a unit quaternion, used as is for any length,
  // with each column scaled by its axis' factor.
  const float x = t.rotation.x;
  const float y = t.rotation.y;
  const float z = t.rotation.z;
  const float w = t.rotation.w;
  // Doubling here puts the factor 2 of the rotation formula into each product, so xx is 2 * x * x.
  // A zero quaternion makes every product zero and leaves the plain scale on the diagonal.
  const float x2 = x + x;
  const float y2 = y + y;
  const float z2 = z + z;
  const float xx = x * x2;
  const float yy = y * y2;
  const float zz = z * z2;
  const float xy = x * y2;
  const float xz = x * z2;
  const float yz = y * z2;
  const float wx = w * x2;
  const float wy = w * y2;
  const float wz = w * z2;
  const float sx = t.scale.x;
  const float sy = t.scale.y;
  const float sz = t.scale.z;

  vecmath::Affine3A affine;
  // A quarter turn about z has z = w = 0.7071, so zz and wz are both about 1; with sx = 2 this
  // column is about (0, 2, 0).
  affine.matrix3.x_axis = vecmath::Vec3A((1.0F - (yy + zz)) * sx, (xy + wz) * sx, (xz - wy) * sx);
  affine.matrix3.y_axis = vecmath::Vec3A((xy - wz) * sy, (1.0F - (xx + zz)) * sy, (yz + wx) * sy);
  affine.matrix3.z_axis = vecmath::Vec3A((xz + wy) * sz, (yz - wx) * sz, (1.0F - (xx + yy)) * sz);
  affine.translation = vecmath::Vec3A(t.translation.x, t.translation.y, t.translation.z);
  return GlobalTransform(affine);
}

GlobalTransform operator*(const GlobalTransform& parent, const Transform& t) noexcept {
  const GlobalTransform local = GlobalTransform::from(t);
  const vecmath::Mat3A& p = parent.affine_.matrix3;
  const vecmath::Mat3A& m = local.affine_.matrix3;
  vecmath::Affine3A affine;
  affine.matrix3.x_axis = mul_vec(p, m.x_axis.x, m.x_axis.y, m.x_axis.z);
  affine.matrix3.y_axis = mul_vec(p, m.y_axis.x, m.y_axis.y, m.y_axis.z);
  affine.matrix3.z_axis = mul_vec(p, m.z_axis.x, m.z_axis.y, m.z_axis.z);
  // The parent turns and scales the child's offset before its own origin is added: a parent at x =
  // 10 with scale 2 puts a child at local x = 3 at 10 + 2 * 3 = 16.
  const vecmath::Vec3A moved = mul_vec(p, t.translation.x, t.translation.y, t.translation.z);
  const vecmath::Vec3A& origin = parent.affine_.translation;
  affine.translation = vecmath::Vec3A(origin.x + moved.x, origin.y + moved.y, origin.z + moved.z);
  return GlobalTransform(affine);
}

bool operator==(const GlobalTransform& a, const GlobalTransform& b) noexcept {
  const vecmath::Affine3A& l = a.affine_;
  const vecmath::Affine3A& r = b.affine_;
  return lanes_equal(l.matrix3.x_axis, r.matrix3.x_axis) && lanes_equal(l.matrix3.y_axis, r.matrix3.y_axis) &&
         lanes_equal(l.matrix3.z_axis, r.matrix3.z_axis) && lanes_equal(l.translation, r.translation);
}

void GlobalTransform::on_insert(kelvra_ecs::DeferredWorld world, kelvra_ecs::HookContext context) {
  kelvra_ecs::validate_parent_has_component(world, context);
}

}  // namespace kelvra_transform::components::global_transform
