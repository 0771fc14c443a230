#pragma once

// `Aabb`, module kelvra_camera::primitives: the axis-aligned bounding box of an entity's content in
// the entity's own space. It is a component; its reflection lives in reflect/primitives.hpp.

#include <kelvra_ecs/component/component_clone.hpp>

#include <platform/vecmath/affine.hpp>
#include <platform/vecmath/vec.hpp>

#include <optional>
#include <span>

namespace kelvra_camera::primitives {

struct Aabb {
  vecmath::Vec3A center{};
  vecmath::Vec3A half_extents{};

  // The box from its two corners. A minimum above the maximum on an axis gives a negative half
  // extent there; nothing is reordered.
  static Aabb from_min_max(vecmath::Vec3 minimum, vecmath::Vec3 maximum) noexcept;
  // The smallest box holding every point; none for no points.
  static std::optional<Aabb> from_points(std::span<const vecmath::Vec3> points) noexcept;

  // Half the width of the box carried by the linear part `axes` (its columns the images of the
  // local axes), measured along `normal`.
  [[nodiscard]] float relative_radius(vecmath::Vec3A normal, const vecmath::Mat3A& axes) const noexcept;

  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<Aabb>();
  }

  // Component-wise; a NaN component makes two boxes unequal.
  friend bool operator==(const Aabb&, const Aabb&) = default;
};

}  // namespace kelvra_camera::primitives

namespace kelvra_camera {
using primitives::Aabb;
}  // namespace kelvra_camera
