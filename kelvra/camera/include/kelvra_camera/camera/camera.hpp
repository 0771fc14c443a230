#pragma once

// `Camera`, module kelvra_camera::camera: the component that makes an entity render the world, and
// the plain values it holds.
//
// - `Camera`: where the camera draws (`target`, optional `viewport`), its `order` among cameras,
//   whether it `is_active`, how its target is cleared, the part of a larger image it renders
//   (`sub_camera_view`), and the values the per-frame camera update derives for it (`computed`).
//   Inserting a `Camera` brings, where the entity lacks them and in this order, a `Frustum` (all
//   zero), `CameraMainTextureUsages` (its default), `VisibleEntities` (empty), `Transform` (the
//   identity) and `Visibility` (`Inherited`), each with the components those require in turn.
//   Entity cloning copies the whole value, `computed` and `output_mode` included.
// - `ComputedCameraValues`: what the camera update last computed: the clip-from-view matrix, the
//   target's size and scale factor, and the viewport size and sub-view it saw.
// - `RenderTargetInfo`: a target's size in physical pixels and its scale factor.
// - `CameraOutputMode`: how the render side writes the camera's output to its target: `Write`
//   (with an optional blend state and a clear colour choice) or `Skip`.
//
// Reflection (kelvra_camera/camera/camera_reflect.hpp, not included here) shows seven fields:
// `computed` and `output_mode` stay out of it.

#include "kelvra_camera/camera/render_target.hpp"
#include "kelvra_camera/camera/sub_camera_view.hpp"
#include "kelvra_camera/camera/viewport.hpp"
#include "kelvra_camera/clear_color/clear_color.hpp"

#include <kelvra_ecs/component/component_clone.hpp>
#include <kelvra_ecs/component/component_traits.hpp>

#include <platform/gpu/descriptors.hpp>
#include <platform/vecmath/mat.hpp>
#include <platform/vecmath/vec.hpp>

#include <cstddef>
#include <optional>
#include <variant>

namespace kelvra_camera::camera {

struct RenderTargetInfo {
  // Width and height of the target in physical pixels.
  vecmath::UVec2 physical_size{0, 0};
  // Physical pixels per logical pixel.
  float scale_factor = 1.0F;

  friend constexpr bool operator==(const RenderTargetInfo&, const RenderTargetInfo&) = default;
};

struct ComputedCameraValues {
  vecmath::Mat4 clip_from_view{};
  std::optional<RenderTargetInfo> target_info;
  // Compared by the camera update with the current values to notice a change.
  std::optional<vecmath::UVec2> old_viewport_size;
  std::optional<SubCameraView> old_sub_camera_view;

  friend bool operator==(const ComputedCameraValues&, const ComputedCameraValues&) = default;
};

namespace camera_output_mode {
struct Write {
  std::optional<platform::gpu::BlendState> blend_state;
  clear_color::ClearColorConfig clear_color;
  friend bool operator==(const Write&, const Write&) = default;
};
struct Skip {
  friend constexpr bool operator==(const Skip&, const Skip&) = default;
};
}  // namespace camera_output_mode

// The default writes without blending and clears with the world's clear colour.
struct CameraOutputMode : std::variant<camera_output_mode::Write, camera_output_mode::Skip> {
  using Write = camera_output_mode::Write;
  using Skip = camera_output_mode::Skip;
  using variant::variant;

  friend bool operator==(const CameraOutputMode& a, const CameraOutputMode& b) noexcept {
    return static_cast<const variant&>(a) == static_cast<const variant&>(b);
  }
};

struct Camera {
  // The rectangle of the target drawn into; absent means the whole target.
  std::optional<Viewport> viewport;
  // Cameras with a lower order render first.
  std::ptrdiff_t order = 0;
  bool is_active = true;
  // Written by the per-frame camera update; never reflected.
  ComputedCameraValues computed;
  RenderTarget target{RenderTarget::Window{kelvra_window::window::WindowRef::Primary{}}};
  // Never reflected.
  CameraOutputMode output_mode;
  bool msaa_writeback = true;
  clear_color::ClearColorConfig clear_color;
  std::optional<SubCameraView> sub_camera_view;

  friend bool operator==(const Camera&, const Camera&) = default;

  // The size in physical pixels of what the camera draws into: the viewport's when one is set,
  // else the target's as the camera update last computed it; none before that.
  [[nodiscard]] std::optional<vecmath::UVec2> physical_viewport_size() const noexcept {
    if (viewport) return viewport->physical_size;
    if (computed.target_info) return computed.target_info->physical_size;
    return std::nullopt;
  }

  static void register_required_components(kelvra_ecs::RequiredComponentsRegistrar& registrar);
  // Copied by value when its entity is cloned.
  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<Camera>();
  }
};

}  // namespace kelvra_camera::camera
