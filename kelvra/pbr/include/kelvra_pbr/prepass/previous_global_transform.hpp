#pragma once

// The world transform a mesh was drawn with in the previous frame, module kelvra_pbr::prepass.
//
// Main-world component of mesh entities, given and refreshed in `PreUpdate` by
// `update_mesh_previous_global_transforms` (prepass/previous_frame.hpp) and read by the mesh
// extraction for each instance's previous world-from-local transform. Table storage, no hooks, no
// required components, copied by value when its entity is cloned, not reflected.

#include <platform/vecmath/affine.hpp>

namespace kelvra_pbr::prepass {

struct PreviousGlobalTransform {
  // The affine form of the mesh's `GlobalTransform`, copied as is.
  vecmath::Affine3A value{};

  // Equal when the x, y and z lanes of the three axes and the translation compare equal as floats
  // (+0 equals -0, NaN equals nothing); the padding lanes take no part.
  friend constexpr bool operator==(const PreviousGlobalTransform& a, const PreviousGlobalTransform& b) noexcept {
    const auto same = [](const vecmath::Vec3A& l, const vecmath::Vec3A& r) {
      return l.x == r.x && l.y == r.y && l.z == r.z;
    };
    return same(a.value.matrix3.x_axis, b.value.matrix3.x_axis) && same(a.value.matrix3.y_axis, b.value.matrix3.y_axis) &&
           same(a.value.matrix3.z_axis, b.value.matrix3.z_axis) && same(a.value.translation, b.value.translation);
  }
};

}  // namespace kelvra_pbr::prepass
