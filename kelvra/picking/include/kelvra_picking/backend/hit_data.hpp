#pragma once

// One hit of a pointer on an entity, module kelvra_picking::backend, and the (entity, hit) pair that
// the pointer and backend types keep in lists. Reflection: kelvra_picking/reflect/hit_data.hpp.

#include <kelvra_ecs/entity/entity.hpp>

#include <platform/vecmath/vec.hpp>

#include <optional>
#include <tuple>
#include <vector>

namespace kelvra_picking::backend {

// The camera that saw the hit, its depth, and where and at which surface normal it lies when the
// hit knows. Equal when all four fields are equal: floats compare as floats (a NaN depth or
// coordinate makes a hit unequal to itself), two optional vectors when both are absent or both
// present with equal coordinates. Printed and hashed by reflection (no hash: `depth` has none).
struct HitData {
  kelvra_ecs::Entity camera;
  float depth = 0.0F;
  std::optional<vecmath::Vec3> position;
  std::optional<vecmath::Vec3> normal;

  friend bool operator==(const HitData& a, const HitData& b) noexcept;
};

// An entity with the hit that found it.
using EntityHit = std::tuple<kelvra_ecs::Entity, HitData>;
// Entities with their hits, in the order they were stored.
using EntityHits = std::vector<EntityHit>;

}  // namespace kelvra_picking::backend
