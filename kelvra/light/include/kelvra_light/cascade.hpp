#pragma once

// The shadow cascades of directional lights, module kelvra_light::cascade.
//
// - `CascadeShadowConfig` (component): the far bound of every cascade, the overlap between
//   neighbours and where the first cascade begins. `CascadeShadowConfigBuilder` derives it from a
//   count, a near and far distance and the first cascade's far bound.
// - `Cascade`: one cascade of one light for one camera: its orthographic light-space projection.
// - `Cascades` (component): the cascades of one light, one list per active camera, nearest first.
// - `calculate_cascade`: one cascade from the eight corners of a depth slice.
// Reflection: reflect/cascade.hpp. The systems that fill `Cascades`: directional_light.hpp.

#include <kelvra_camera/projection/camera_projection.hpp>
#include <kelvra_ecs/component/component_clone.hpp>
#include <kelvra_ecs/entity/entity.hpp>
#include <kelvra_reflect/debug.hpp>

#include <platform/base/expected.hpp>
#include <platform/vecmath/mat.hpp>

#include <cstdint>
#include <utility>
#include <vector>

namespace kelvra_light::cascade {

using CascadeDebugResult = platform::base::Expected<void, kelvra_reflect::FmtError>;

// Where each cascade of a directional light begins and ends, along the camera's viewing direction.
// Not validated: the cascade builder uses whatever it holds.
struct CascadeShadowConfig {
  // The far bound of each cascade, one entry per cascade; cascade i ends at entry i.
  std::vector<float> bounds;
  // Cascade i (i >= 1) begins at bounds[i - 1] * (1 - overlap_proportion).
  float overlap_proportion = 0.0F;
  // Where the first cascade begins.
  float minimum_distance = 0.0F;

  // Four cascades from 0.1 to 150 with the first ending at 10 and an overlap of 0.2: the default
  // builder, built.
  CascadeShadowConfig();
  CascadeShadowConfig(std::vector<float> bounds, float overlap_proportion, float minimum_distance)
      : bounds(std::move(bounds)), overlap_proportion(overlap_proportion), minimum_distance(minimum_distance) {}

  friend bool operator==(const CascadeShadowConfig&, const CascadeShadowConfig&) = default;
  // "CascadeShadowConfig { bounds: [10.0, ...], overlap_proportion: 0.2, minimum_distance: 0.1 }".
  CascadeDebugResult debug(kelvra_reflect::Formatter& f) const;

  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<CascadeShadowConfig>();
  }
};

// Builds a `CascadeShadowConfig` from five parameters. The bounds form a geometric series from
// `first_cascade_far_bound` to `maximum_distance` (a single cascade ends at `maximum_distance`).
struct CascadeShadowConfigBuilder {
  std::uint64_t num_cascades = 4;
  float minimum_distance = 0.1F;
  float maximum_distance = 150.0F;
  float first_cascade_far_bound = 10.0F;
  float overlap_proportion = 0.2F;

  // Panics, with the first failing check's message, unless: the count is positive, the minimum is
  // non-negative, the minimum lies below the first far bound (when there is more than one cascade),
  // the maximum lies above the minimum and the overlap is in [0, 1). NaN fails the check it is in.
  [[nodiscard]] CascadeShadowConfig build() const;
};

// One cascade: an orthographic projection along the light, d wide in x and y around the snapped
// centre of a depth slice, from the slice's face nearest the light (depth 1) to its farthest face
// (depth 0).
struct Cascade {
  // Cascade space to world space: the light's rotation, translated to the cascade origin.
  vecmath::Mat4 world_from_cascade = vecmath::Mat4::IDENTITY;
  // Cascade space to clip space.
  vecmath::Mat4 clip_from_cascade = vecmath::Mat4::IDENTITY;
  // World space to clip space; the inverse of world_from_cascade, then clip_from_cascade.
  vecmath::Mat4 clip_from_world = vecmath::Mat4::IDENTITY;
  // World-space width of one shadow-map texel.
  float texel_size = 0.0F;

  friend bool operator==(const Cascade&, const Cascade&) = default;
};

using CascadeList = std::vector<Cascade>;

// The map of `Cascades`: camera entity to that camera's cascades. A type of its own so that
// reflection tells the map (a tuple struct) from the hash table inside it (its field 0).
class CascadesMap : public kelvra_ecs::EntityHashMap<CascadeList> {
 public:
  using Table = kelvra_ecs::EntityHashMap<CascadeList>;
  using Table::Table;

  [[nodiscard]] const Table& table() const noexcept { return *this; }
  [[nodiscard]] Table& table() noexcept { return *this; }

  friend bool operator==(const CascadesMap& a, const CascadesMap& b) { return a.table() == b.table(); }
};

// The cascades of one directional light, per active camera, nearest first; one per bound of the
// light's `CascadeShadowConfig`. Rewritten every frame with the map's storage kept.
struct Cascades {
  CascadesMap cascades;

  friend bool operator==(const Cascades&, const Cascades&) = default;
  // "Cascades { cascades: EntityHashMap({3v0: [Cascade { world_from_cascade: ..., ... }]}) }", in the
  // map's storage order.
  CascadeDebugResult debug(kelvra_reflect::Formatter& f) const;

  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<Cascades>();
  }
};

// The cascade of one depth slice. `corners` are the slice's eight corners in the camera's view
// space, in the order of `CameraProjection::get_frustum_corners` (near bottom-right, near top-right,
// near top-left, near bottom-left, then the far face likewise); `light_rotation` is the light's
// rotation (no translation, no scale); `light_from_camera` maps the camera's view space into the
// light's rotation frame; `shadow_map_size` is the side of a shadow-map layer in texels.
[[nodiscard]] Cascade calculate_cascade(const kelvra_camera::projection::FrustumCorners& corners,
                                        const vecmath::Mat4& light_rotation, const vecmath::Mat4& light_from_camera,
                                        float shadow_map_size) noexcept;

}  // namespace kelvra_light::cascade

namespace kelvra_light {
using cascade::Cascade;
using cascade::CascadeList;
using cascade::Cascades;
using cascade::CascadesMap;
using cascade::CascadeShadowConfig;
using cascade::CascadeShadowConfigBuilder;
}  // namespace kelvra_light
