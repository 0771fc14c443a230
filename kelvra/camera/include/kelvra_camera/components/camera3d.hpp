#pragma once

// The 3D camera component and its settings values, module kelvra_camera::components.
//
// - `Camera3d`: marks an entity as a 3D camera and holds what the 3D pipeline reads of it: how the
//   depth attachment is loaded, the usages of the depth texture and the screen-space specular
//   transmission settings. Inserting it brings a `Camera` and a perspective `Projection` when the
//   entity has none (and what `Camera` itself requires).
// - `Camera3dDepthLoadOp`: `Clear` to a depth value (the default, 0.0: the far end of the reverse
//   depth range) or `Load` to keep the previous contents.
// - `Camera3dDepthTextureUsage`: raw bits of the GPU layer's `TextureUsages`; any value is kept,
//   including bits the layer does not know.
// - `ScreenSpaceTransmissionQuality`: `Low`, `Medium` (the default), `High` or `Ultra`; also a
//   resource type.
//
// `Camera3d` is a component of table storage, mutable, without hooks, copied when its entity is
// cloned. Reflection: kelvra_camera/components/reflect.hpp; text forms of the load op and the
// usage bits: kelvra_camera/components/serial.hpp. This header includes neither.

#include <kelvra_ecs/component/component_clone.hpp>

#include <platform/gpu/format.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

namespace kelvra_ecs {
class RequiredComponentsRegistrar;
}  // namespace kelvra_ecs

namespace kelvra_camera::components {

namespace camera3d_depth_load_op {
// Clear the attachment to the depth value `field0`.
struct Clear {
  float field0 = 0.0F;
  friend constexpr bool operator==(const Clear&, const Clear&) = default;
};
// Keep the attachment's previous contents.
struct Load {
  friend constexpr bool operator==(const Load&, const Load&) = default;
};
}  // namespace camera3d_depth_load_op

// The alternative's index is the variant index; the default is `Clear` with 0.0.
struct Camera3dDepthLoadOp : std::variant<camera3d_depth_load_op::Clear, camera3d_depth_load_op::Load> {
  using Clear = camera3d_depth_load_op::Clear;
  using Load = camera3d_depth_load_op::Load;
  using variant::variant;

  static constexpr std::size_t VARIANT_COUNT = 2;
  static constexpr std::array<std::string_view, VARIANT_COUNT> VARIANT_NAMES = {"Clear", "Load"};

  [[nodiscard]] constexpr std::string_view variant_name() const noexcept { return VARIANT_NAMES[index()]; }

  // Same variant and, for `Clear`, float-equal depth values.
  friend constexpr bool operator==(const Camera3dDepthLoadOp& a, const Camera3dDepthLoadOp& b) noexcept {
    return static_cast<const variant&>(a) == static_cast<const variant&>(b);
  }
};

struct Camera3dDepthTextureUsage {
  std::uint32_t field0 = 0;

  [[nodiscard]] static constexpr Camera3dDepthTextureUsage from_usages(
      platform::gpu::TextureUsages usages) noexcept {
    return {static_cast<std::uint32_t>(usages)};
  }
  // The bits as the GPU layer's flags, unknown bits included.
  [[nodiscard]] constexpr platform::gpu::TextureUsages usages() const noexcept {
    return static_cast<platform::gpu::TextureUsages>(field0);
  }

  friend constexpr bool operator==(Camera3dDepthTextureUsage, Camera3dDepthTextureUsage) = default;
};

// A value-initialised quality is `Medium`, like the reflected default.
struct ScreenSpaceTransmissionQuality {
  enum Value : std::uint8_t { Low, Medium, High, Ultra };
  static constexpr std::size_t VARIANT_COUNT = 4;
  static constexpr std::array<std::string_view, VARIANT_COUNT> VARIANT_NAMES = {"Low", "Medium", "High",
                                                                                "Ultra"};

  Value value = Medium;

  constexpr ScreenSpaceTransmissionQuality() noexcept = default;
  constexpr ScreenSpaceTransmissionQuality(Value v) noexcept
      : value(v) {}  // NOLINT(google-explicit-constructor)
  // By variant index; `index` must be below VARIANT_COUNT.
  constexpr explicit ScreenSpaceTransmissionQuality(std::size_t index) noexcept
      : value(static_cast<Value>(index)) {}
  constexpr explicit operator std::size_t() const noexcept { return value; }

  [[nodiscard]] constexpr std::string_view variant_name() const noexcept { return VARIANT_NAMES[value]; }

  friend constexpr bool operator==(ScreenSpaceTransmissionQuality, ScreenSpaceTransmissionQuality) = default;
};

struct Camera3d {
  Camera3dDepthLoadOp depth_load_op;
  // The depth texture is drawn into and nothing more unless the pipeline adds usages.
  Camera3dDepthTextureUsage depth_texture_usages =
      Camera3dDepthTextureUsage::from_usages(platform::gpu::TextureUsages::RENDER_ATTACHMENT);
  std::size_t screen_space_specular_transmission_steps = 1;
  ScreenSpaceTransmissionQuality screen_space_specular_transmission_quality;

  friend bool operator==(const Camera3d&, const Camera3d&) = default;

  // `Camera` (its default), then `Projection` (its default, the perspective projection).
  static void register_required_components(kelvra_ecs::RequiredComponentsRegistrar& registrar);
  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<Camera3d>();
  }
};

}  // namespace kelvra_camera::components

namespace kelvra_camera {
using components::Camera3d;
using components::Camera3dDepthLoadOp;
using components::Camera3dDepthTextureUsage;
using components::ScreenSpaceTransmissionQuality;
}  // namespace kelvra_camera
