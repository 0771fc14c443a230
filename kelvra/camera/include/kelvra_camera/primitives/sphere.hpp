#pragma once

// `Sphere`, module kelvra_camera::primitives: a centre and a radius in world space, tested against
// frusta and oriented boxes by the culling passes.

#include <kelvra_camera/primitives/aabb.hpp>

#include <platform/vecmath/affine.hpp>
#include <platform/vecmath/vec.hpp>

namespace kelvra_camera::primitives {

struct Sphere {
  vecmath::Vec3A center{};
  float radius = 0.0F;

  // Whether the box `aabb`, carried into world space by `world_from_local`, reaches into the
  // sphere: the distance between the centres is below the radius plus the box's extent towards the
  // sphere. Boxes whose centre is the sphere's centre always overlap it; a NaN anywhere reports no
  // overlap.
  [[nodiscard]] bool intersects_obb(const Aabb& aabb,
                                    const vecmath::Affine3A& world_from_local) const noexcept;
};

}  // namespace kelvra_camera::primitives

namespace kelvra_camera {
using primitives::Sphere;
}  // namespace kelvra_camera
