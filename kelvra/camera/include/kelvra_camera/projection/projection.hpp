#pragma once

// `Projection`, module kelvra_camera::projection: the camera component that holds a perspective,
// orthographic or custom projection and answers the projection operations of the one it holds.
// Dispatch is by variant, without allocation; only `Custom` goes through its box. The default is a
// default perspective projection. Reflection: kelvra_camera/projection/reflect.hpp.

#include "kelvra_camera/projection/camera_projection.hpp"
#include "kelvra_camera/projection/orthographic.hpp"
#include "kelvra_camera/projection/perspective.hpp"

#include <kelvra_ecs/component/component_clone.hpp>

#include <platform/base/expected.hpp>

#include <array>
#include <cstddef>
#include <string_view>
#include <utility>
#include <variant>

namespace kelvra_camera::projection {

// The variants of `Projection`, each a one-field tuple variant.
namespace projection_variants {
struct Perspective {
  PerspectiveProjection field0;
  friend bool operator==(const Perspective&, const Perspective&) = default;
};
struct Orthographic {
  OrthographicProjection field0;
  friend bool operator==(const Orthographic&, const Orthographic&) = default;
};
struct Custom {
  CustomProjection field0;
  friend bool operator==(const Custom&, const Custom&) = default;
};
}  // namespace projection_variants

struct Projection : std::variant<projection_variants::Perspective, projection_variants::Orthographic,
                                 projection_variants::Custom> {
  using Perspective = projection_variants::Perspective;
  using Orthographic = projection_variants::Orthographic;
  using Custom = projection_variants::Custom;
  using variant::variant;

  static constexpr std::size_t VARIANT_COUNT = 3;
  static constexpr std::array<std::string_view, VARIANT_COUNT> VARIANT_NAMES = {"Perspective", "Orthographic",
                                                                                "Custom"};

  Projection() = default;
  Projection(PerspectiveProjection p) noexcept
      : variant(Perspective{p}) {}  // NOLINT(google-explicit-constructor)
  Projection(OrthographicProjection p) noexcept
      : variant(Orthographic{p}) {}  // NOLINT(google-explicit-constructor)
  Projection(CustomProjection p) noexcept
      : variant(Custom{std::move(p)}) {}  // NOLINT(google-explicit-constructor)

  [[nodiscard]] std::string_view variant_name() const noexcept { return VARIANT_NAMES[index()]; }

  // The operations of the held projection.
  [[nodiscard]] vecmath::Mat4 get_clip_from_view() const;
  [[nodiscard]] vecmath::Mat4 get_clip_from_view_for_sub(const camera::SubCameraView& sub_view) const;
  void update(float width, float height);
  [[nodiscard]] float far() const;
  // Whether views and frusta can be made from the projection: its clip matrix is finite and so
  // are its near and far distances. An orthographic projection with an infinite near plane still
  // has a finite (degenerate) matrix, and a perspective matrix does not use the far distance,
  // which the frustum's far half-space is made from.
  [[nodiscard]] bool is_usable() const;
  [[nodiscard]] FrustumCorners get_frustum_corners(float z_near, float z_far) const;
  [[nodiscard]] primitives::Frustum compute_frustum(
      const kelvra_transform::components::global_transform::GlobalTransform& camera_transform) const;

  // The variant name and the payload's debug text in parentheses: "Perspective(PerspectiveProjection
  // { .. })".
  platform::base::Expected<void, kelvra_reflect::FmtError> debug(kelvra_reflect::Formatter& f) const;

  // Same variant and equal payloads; two custom projections are always equal.
  friend bool operator==(const Projection& a, const Projection& b) {
    return static_cast<const variant&>(a) == static_cast<const variant&>(b);
  }

  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<Projection>();
  }
};

[[nodiscard]] inline float far(const Projection& projection) { return projection.far(); }

[[nodiscard]] std::string debug_text(const Projection& value);

}  // namespace kelvra_camera::projection
