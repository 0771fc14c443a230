#pragma once

#include <kelvra_ecs/component/component_clone.hpp>
#include <kelvra_ecs/component/component_traits.hpp>

#include <platform/base/expected.hpp>
#include <platform/vecmath/quat.hpp>
#include <platform/vecmath/vec.hpp>

namespace kelvra_reflect {
class Formatter;
struct FmtError;
}  // namespace kelvra_reflect

// An entity's local placement, and the marker that tells propagation which
// hierarchies need work.
namespace kelvra_transform::components::transform {

class GlobalTransform;

// The data-less marker every Transform brings along. Only its change ticks
// mean anything: mark_dirty_trees stamps it on a moved entity and on each of
// its ancestors, and propagation visits only the stamped parts of a tree.
struct TransformTreeChanged {
  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<TransformTreeChanged>();
  }
  friend constexpr bool operator==(TransformTreeChanged, TransformTreeChanged) noexcept { return true; }

  // The debug form: "TransformTreeChanged" (reflection, transform_reflect.hpp).
  platform::base::Expected<void, kelvra_reflect::FmtError> debug(kelvra_reflect::Formatter& f) const;
};

// Translation, rotation and scale relative to the parent (to the world for an
// entity without ChildOf). Scale applies first, then rotation, then
// translation. The rotation is used exactly as stored: nothing normalises it.
struct Transform {
  vecmath::Vec3 translation{0.0F, 0.0F, 0.0F};
  vecmath::Quat rotation{};
  vecmath::Vec3 scale{1.0F, 1.0F, 1.0F};

  [[nodiscard]] static constexpr Transform from_xyz(float x, float y, float z) noexcept {
    return from_translation(vecmath::Vec3{x, y, z});
  }
  [[nodiscard]] static constexpr Transform from_translation(vecmath::Vec3 translation) noexcept {
    Transform t;
    t.translation = translation;
    return t;
  }
  [[nodiscard]] static constexpr Transform from_rotation(vecmath::Quat rotation) noexcept {
    Transform t;
    t.rotation = rotation;
    return t;
  }
  [[nodiscard]] static constexpr Transform from_scale(vecmath::Vec3 scale) noexcept {
    Transform t;
    t.scale = scale;
    return t;
  }

  // Composition: the result applies `b` first, then `a`. The sums run in a
  // fixed order, so results are the same bit for bit on every build.
  friend Transform operator*(const Transform& a, const Transform& b) noexcept;

  friend constexpr bool operator==(const Transform&, const Transform&) = default;

  // The debug form: "Transform { translation: Vec3(0.0, 0.0, 0.0), rotation: ..., scale: ... }", each
  // field in its vector type's own form (reflection, transform_reflect.hpp).
  platform::base::Expected<void, kelvra_reflect::FmtError> debug(kelvra_reflect::Formatter& f) const;

  // Every Transform also holds a GlobalTransform, then a TransformTreeChanged,
  // each built by its default when missing.
  static void register_required_components(kelvra_ecs::RequiredComponentsRegistrar& registrar);
  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<Transform>();
  }
};

}  // namespace kelvra_transform::components::transform

namespace kelvra_transform::components {
using transform::Transform;
using transform::TransformTreeChanged;
}  // namespace kelvra_transform::components

namespace kelvra_transform {
using components::Transform;
using components::TransformTreeChanged;
}  // namespace kelvra_transform
