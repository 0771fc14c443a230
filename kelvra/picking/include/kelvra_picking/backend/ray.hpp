#pragma once

// The key of one pointer seen through one camera, module kelvra_picking::backend::ray.
// Reflection: kelvra_picking/reflect/backend.hpp.

#include "kelvra_picking/pointer.hpp"

#include <kelvra_ecs/entity/entity.hpp>

namespace kelvra_picking::backend::ray {

// Equal when both fields are equal; the hash feeds the camera, then the pointer's own hash, so
// equal ids hash equally. Printed by reflection.
struct RayId {
  kelvra_ecs::Entity camera;
  pointer::PointerId pointer;

  friend bool operator==(const RayId&, const RayId&) = default;
  void reflect_hash_into(kelvra_reflect::ReflectHasher& hasher) const;
};

}  // namespace kelvra_picking::backend::ray
