#pragma once

#include "kelvra_transform/transform.hpp"

#include <kelvra_ecs/component/component_clone.hpp>
#include <kelvra_ecs/world/deferred_world.hpp>
#include <kelvra_ecs/component/lifecycle.hpp>

#include <platform/vecmath/affine.hpp>
#include <platform/vecmath/mat.hpp>

// An entity's placement in world space.
namespace kelvra_transform::components::global_transform {

using transform::Transform;

// The reflection of GlobalTransform (transform_reflect.hpp), which reaches its field.
struct GlobalTransformReflection;

// One affine transform: `matrix3` maps the entity's local axes into world
// space (rotation, scale and any shear that non-uniformly scaled ancestors
// pass down), `translation` is the world position of its origin. The
// propagation systems keep it equal to the Transforms composed along ChildOf.
class GlobalTransform {
 public:
  // The identity.
  constexpr GlobalTransform() noexcept = default;
  explicit constexpr GlobalTransform(const vecmath::Affine3A& affine) noexcept : affine_(affine) {}

  // The affine of `t`: scale, then rotate, then translate.
  [[nodiscard]] static GlobalTransform from(const Transform& t) noexcept;
  [[nodiscard]] static GlobalTransform from_xyz(float x, float y, float z) noexcept {
    return from(Transform::from_xyz(x, y, z));
  }

  [[nodiscard]] constexpr const vecmath::Affine3A& affine() const noexcept { return affine_; }
  [[nodiscard]] constexpr const vecmath::Mat3A& matrix3() const noexcept { return affine_.matrix3; }
  [[nodiscard]] constexpr vecmath::Vec3 translation() const noexcept {
    return vecmath::Vec3(affine_.translation);
  }

  // The world transform of a child whose local transform is `t`, this being
  // its parent's: this affine times the affine of `t`.
  friend GlobalTransform operator*(const GlobalTransform& parent, const Transform& t) noexcept;

  // Equal when the x, y and z lanes of the three columns and the translation
  // compare equal as floats: +0 equals -0, NaN equals nothing, and the fourth
  // lanes take no part.
  friend bool operator==(const GlobalTransform& a, const GlobalTransform& b) noexcept;

  // The debug form: "GlobalTransform(Affine3A { ... })" (reflection, transform_reflect.hpp).
  platform::base::Expected<void, kelvra_reflect::FmtError> debug(kelvra_reflect::Formatter& f) const;

  // Warns (K0004) when the entity's parent has no GlobalTransform.
  static void on_insert(kelvra_ecs::DeferredWorld world, kelvra_ecs::HookContext context);
  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<GlobalTransform>();
  }

 private:
  friend struct GlobalTransformReflection;

  vecmath::Affine3A affine_{};
};

}  // namespace kelvra_transform::components::global_transform

namespace kelvra_transform::components {
using global_transform::GlobalTransform;
}  // namespace kelvra_transform::components

namespace kelvra_transform {
using components::GlobalTransform;
}  // namespace kelvra_transform
