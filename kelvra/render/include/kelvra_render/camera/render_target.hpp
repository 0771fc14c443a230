#pragma once

// What the renderer asks of a camera's normalized render target, module kelvra_render::camera.
//
// - `get_render_target_info`: the target's size in physical pixels and its scale factor, from the
//   windows (walked in the order given, first match wins; the scale-factor override before the
//   system's factor), the main world's images (the target's own scale factor) or the supplied
//   texture views (scale 1); a `None` target is its own size at scale 1. A target that is not
//   found is a `MissingRenderTargetInfoError` naming what was looked for.
// - `is_changed`: a window target when its window is in the changed windows, an image target when
//   its image is in the changed images, a texture view always, `None` never.
// - `get_texture_view` / `get_texture_format`, render world: the window's acquired surface view and
//   the surface's format, the prepared image's view and texture format, the supplied view and its
//   format; nothing when absent (not extracted, not acquired, not prepared, removed) or for `None`.
//
// None of them allocates; only the window walk is linear.

#include <kelvra_asset/assets.hpp>
#include <kelvra_asset/id.hpp>
#include <kelvra_camera/camera/camera.hpp>
#include <kelvra_camera/camera/render_target.hpp>
#include <kelvra_ecs/entity/entity.hpp>
#include <kelvra_window/window/window.hpp>

#include <platform/base/expected.hpp>
#include <platform/base/hash.hpp>
#include <platform/gpu/format.hpp>

#include <optional>
#include <string>
#include <variant>

#include "kelvra_render/render_asset.hpp"
#include "kelvra_render/render_resource/texture.hpp"
#include "kelvra_render/texture/gpu_image.hpp"
#include "kelvra_render/texture/manual_texture_view.hpp"
#include "kelvra_render/view/window.hpp"

namespace kelvra_render::camera {

using kelvra_camera::camera::ManualTextureViewHandle;
using kelvra_camera::camera::NormalizedRenderTarget;
using kelvra_camera::camera::RenderTargetInfo;

namespace missing_render_target_info_error {
struct Window {
  kelvra_ecs::Entity window = kelvra_ecs::PLACEHOLDER;
  friend bool operator==(const Window&, const Window&) = default;
};
struct Image {
  kelvra_asset::AssetId<kelvra_image::Image> image;
  friend bool operator==(const Image&, const Image&) = default;
};
struct TextureView {
  ManualTextureViewHandle texture_view;
  friend bool operator==(const TextureView&, const TextureView&) = default;
};
}  // namespace missing_render_target_info_error

// The error of resolving a target that is not there; it has no cause of its own.
struct MissingRenderTargetInfoError
    : std::variant<missing_render_target_info_error::Window, missing_render_target_info_error::Image,
                   missing_render_target_info_error::TextureView> {
  using Window = missing_render_target_info_error::Window;
  using Image = missing_render_target_info_error::Image;
  using TextureView = missing_render_target_info_error::TextureView;
  using variant::variant;

  friend bool operator==(const MissingRenderTargetInfoError& a, const MissingRenderTargetInfoError& b) {
    return static_cast<const variant&>(a) == static_cast<const variant&>(b);
  }

  // "RenderTarget::Window missing (3v1): Make sure the provided entity has a Window component.",
  // and the like for images and texture views.
  [[nodiscard]] std::string to_string() const;
  // "Window { window: 3v1 }", "Image { image: AssetId<...>{...} }",
  // "TextureView { texture_view: ManualTextureViewHandle(7) }".
  [[nodiscard]] std::string debug_string() const;
};

using RenderTargetInfoResult = platform::base::Expected<RenderTargetInfo, MissingRenderTargetInfoError>;
using ChangedWindows = kelvra_ecs::EntityHashSet;
using ChangedImages = platform::base::HashSet<kelvra_asset::AssetId<kelvra_image::Image>>;

namespace render_target_detail {
// `window` is the window a window target found, null when none matched.
[[nodiscard]] RenderTargetInfoResult render_target_info(
    const NormalizedRenderTarget& target, const kelvra_window::window::Window* window,
    const kelvra_asset::Assets<kelvra_image::Image>& images,
    const texture::manual_texture_view::ManualTextureViews& views);
}  // namespace render_target_detail

// `windows` is walked as (entity, window) pairs: a range of pairs or tuples, such as a query's
// `iter()` over (`Entity`, `const Window&`).
template <class Windows>
[[nodiscard]] RenderTargetInfoResult get_render_target_info(
    const NormalizedRenderTarget& target, Windows&& windows,
    const kelvra_asset::Assets<kelvra_image::Image>& images,
    const texture::manual_texture_view::ManualTextureViews& views) {
  const kelvra_window::window::Window* found = nullptr;
  if (const auto* window = std::get_if<NormalizedRenderTarget::Window>(&target)) {
    for (auto&& [entity, candidate] : windows) {
      if (entity == window->field0.entity) {
        found = &static_cast<const kelvra_window::window::Window&>(candidate);
        break;
      }
    }
  }
  return render_target_detail::render_target_info(target, found, images, views);
}

[[nodiscard]] bool is_changed(const NormalizedRenderTarget& target, const ChangedWindows& changed_windows,
                              const ChangedImages& changed_images);

[[nodiscard]] const render_resource::TextureView* get_texture_view(
    const NormalizedRenderTarget& target, const view::window::ExtractedWindows& windows,
    const render_asset::RenderAssets<texture::GpuImage>& images,
    const texture::manual_texture_view::ManualTextureViews& views);

[[nodiscard]] std::optional<platform::gpu::TextureFormat> get_texture_format(
    const NormalizedRenderTarget& target, const view::window::ExtractedWindows& windows,
    const render_asset::RenderAssets<texture::GpuImage>& images,
    const texture::manual_texture_view::ManualTextureViews& views);

}  // namespace kelvra_render::camera
