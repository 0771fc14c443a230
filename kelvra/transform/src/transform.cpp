#include "kelvra_transform/transform.hpp"

#include "kelvra_transform/global_transform.hpp"

#include <kelvra_ecs/component/component.hpp>

// The arithmetic is written out lane by lane in a fixed summation order, and
// the tree is built without floating-point contraction: propagation compares
// results bit for bit, so the same inputs must always give the same floats.
namespace kelvra_transform::components::transform {

Transform operator*(const Transform& a, const Transform& b) noexcept {
  // The right operand's translation, scaled by the left one, then rotated by
  // the left rotation q = (x, y, z, w) with vector part u.
  const float px = a.scale.x * b.translation.x;
  const float py = a.scale.y * b.translation.y;
  const float pz = a.scale.z * b.translation.z;
  const float x = a.rotation.x;
  const float y = a.rotation.y;
  const float z = a.rotation.z;
  const float w = a.rotation.w;
  const float k = w * w - ((x * x + y * y) + z * z);
  const float d = (px * x + py * y) + pz * z;
  const float e = d + d;
  const float cx = y * pz - z * py;
  const float cy = z * px - x * pz;
  const float cz = x * py - y * px;
  const float h = w + w;

  Transform r;
  r.translation.x = (cx * h + (px * k + x * e)) + a.translation.x;
  r.translation.y = (cy * h + (py * k + y * e)) + a.translation.y;
  r.translation.z = (cz * h + (pz * k + z * e)) + a.translation.z;

  // Hamilton product, left operand first; each lane sums its (w, x) terms and
  // its (y, z) terms, then the two pairs.
  const vecmath::Quat& qa = a.rotation;
  const vecmath::Quat& qb = b.rotation;
  r.rotation = vecmath::Quat::from_xyzw((qa.w * qb.x + qa.x * qb.w) + (qa.y * qb.z + -(qa.z * qb.y)),
                                        (qa.w * qb.y + -(qa.x * qb.z)) + (qa.y * qb.w + qa.z * qb.x),
                                        (qa.w * qb.z + qa.x * qb.y) + (-(qa.y * qb.x) + qa.z * qb.w),
                                        (qa.w * qb.w + -(qa.x * qb.x)) + (-(qa.y * qb.y) + -(qa.z * qb.z)));

  r.scale.x = a.scale.x * b.scale.x;
  r.scale.y = a.scale.y * b.scale.y;
  r.scale.z = a.scale.z * b.scale.z;
  return r;
}

void Transform::register_required_components(kelvra_ecs::RequiredComponentsRegistrar& registrar) {
  registrar.require<global_transform::GlobalTransform>([] { return global_transform::GlobalTransform(); });
  registrar.require<TransformTreeChanged>([] { return TransformTreeChanged{}; });
}

}  // namespace kelvra_transform::components::transform
