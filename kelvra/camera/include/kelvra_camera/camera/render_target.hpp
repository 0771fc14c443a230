#pragma once

// What a camera draws into, module kelvra_camera::camera.
//
// - `RenderTarget`: what a camera holds: a window (possibly named as the primary window), an image
//   asset, an application-supplied texture view under a number, or no texture, only a size.
// - `NormalizedRenderTarget`: the same with every window resolved to its entity. The render side
//   compares, hashes and sorts these (camera ordering per target, keys of per-target maps), so
//   equality, `fixed_hash` and the total order look only at ids, numbers and the scale factor:
//   they never touch the asset storage and never allocate. The image scale factor is a `FloatOrd`:
//   every NaN equals every NaN, +0 equals -0, NaN sorts below all numbers, and hashes agree.
// - `ImageRenderTarget`: the image handle and the scale factor the target reports. A strong handle
//   keeps the image alive as long as the target exists; copying a target shares the handle.
// - `ManualTextureViewHandle`: the number a texture view is registered under; also a component.
//
// Order of normalized targets: by variant (`Window`, `Image`, `TextureView`, `None`), then windows
// by the entity's 64-bit value, images by asset id (index ids before UUID ids) then scale factor,
// texture views by number, sizes by width then height.
//
// Reflection: kelvra_camera/camera/reflect.hpp, which this header does not include.

#include <kelvra_asset/handle.hpp>
#include <kelvra_ecs/component/component_clone.hpp>
#include <kelvra_math/float_ord.hpp>
#include <kelvra_window/window/components.hpp>
#include <kelvra_window/window/settings_enums.hpp>

#include <platform/vecmath/vec.hpp>

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <variant>

namespace kelvra_image {
namespace image {
struct Image;
}  // namespace image
using image::Image;
}  // namespace kelvra_image

namespace kelvra_camera::camera {

struct ManualTextureViewHandle {
  std::uint32_t field0 = 0;

  friend constexpr bool operator==(ManualTextureViewHandle, ManualTextureViewHandle) = default;
  friend constexpr auto operator<=>(ManualTextureViewHandle, ManualTextureViewHandle) = default;
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept;

  // As a component: copied by value when its entity is cloned.
  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<ManualTextureViewHandle>();
  }
};

struct ImageRenderTarget {
  kelvra_asset::Handle<kelvra_image::Image> handle;
  kelvra_math::FloatOrd scale_factor{1.0F};

  // Equal handles by asset id (strong or UUID alike), then scale factors as `FloatOrd`.
  friend bool operator==(const ImageRenderTarget& a, const ImageRenderTarget& b) noexcept {
    return a.handle == b.handle && a.scale_factor == b.scale_factor;
  }
  friend std::weak_ordering operator<=>(const ImageRenderTarget& a, const ImageRenderTarget& b) noexcept {
    if (const std::strong_ordering by_id = a.handle <=> b.handle; by_id != 0) return by_id;
    return a.scale_factor <=> b.scale_factor;
  }
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept;
};

namespace render_target {
struct Window {
  kelvra_window::window::WindowRef field0;
  friend bool operator==(const Window&, const Window&) = default;
};
struct Image {
  ImageRenderTarget field0;
  friend bool operator==(const Image&, const Image&) = default;
};
struct TextureView {
  ManualTextureViewHandle field0;
  friend bool operator==(const TextureView&, const TextureView&) = default;
};
struct None {
  vecmath::UVec2 size{0, 0};
  friend bool operator==(const None&, const None&) = default;
};
}  // namespace render_target

namespace normalized_render_target {
struct Window {
  kelvra_window::window::NormalizedWindowRef field0;
  friend bool operator==(const Window&, const Window&) = default;
};
struct Image {
  ImageRenderTarget field0;
  friend bool operator==(const Image&, const Image&) = default;
};
struct TextureView {
  ManualTextureViewHandle field0;
  friend bool operator==(const TextureView&, const TextureView&) = default;
};
struct None {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const None&, const None&) = default;
};
}  // namespace normalized_render_target

struct NormalizedRenderTarget
    : std::variant<normalized_render_target::Window, normalized_render_target::Image,
                   normalized_render_target::TextureView, normalized_render_target::None> {
  using Window = normalized_render_target::Window;
  using Image = normalized_render_target::Image;
  using TextureView = normalized_render_target::TextureView;
  using None = normalized_render_target::None;
  using variant::variant;

  friend bool operator==(const NormalizedRenderTarget& a, const NormalizedRenderTarget& b) noexcept {
    return static_cast<const variant&>(a) == static_cast<const variant&>(b);
  }
  friend std::weak_ordering operator<=>(const NormalizedRenderTarget& a,
                                        const NormalizedRenderTarget& b) noexcept;
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept;
};

// The default is the primary window.
struct RenderTarget : std::variant<render_target::Window, render_target::Image, render_target::TextureView,
                                   render_target::None> {
  using Window = render_target::Window;
  using Image = render_target::Image;
  using TextureView = render_target::TextureView;
  using None = render_target::None;
  using variant::variant;

  friend bool operator==(const RenderTarget& a, const RenderTarget& b) noexcept {
    return static_cast<const variant&>(a) == static_cast<const variant&>(b);
  }

  // The target with its window resolved: `WindowRef::Primary` becomes `primary_window`, and there
  // is no target when no primary window exists.
  [[nodiscard]] std::optional<NormalizedRenderTarget> to_normalized(
      std::optional<kelvra_ecs::Entity> primary_window) const;
};

}  // namespace kelvra_camera::camera

template <>
struct std::hash<kelvra_camera::camera::NormalizedRenderTarget> {
  std::size_t operator()(const kelvra_camera::camera::NormalizedRenderTarget& target) const noexcept {
    return static_cast<std::size_t>(target.fixed_hash());
  }
};
