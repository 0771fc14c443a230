// Resolving a camera's normalized render target: its size and scale factor in the main world, its
// texture view and format in the render world.

#include "kelvra_render/camera/render_target.hpp"

#include <kelvra_image/image.hpp>

#include <fmt/format.h>

#include <string>

namespace kelvra_render::camera {

namespace render_target_file {

using Target = NormalizedRenderTarget;

// Looks the image up by its asset id; null means the render world holds no prepared texture for
// it.
const texture::GpuImage* prepared_image(const Target::Image& image,
                                        const render_asset::RenderAssets<texture::GpuImage>& images) {
  return images.get(image.field0.handle.id());
}

// The returned pointer refers into the windows map, so it must not outlive the map or a change
// that removes the entry.
const view::window::ExtractedWindow* extracted_window(const Target::Window& window,
                                                      const view::window::ExtractedWindows& windows) {
  auto it = windows.windows.find(window.field0.entity);
  return it == windows.windows.end() ? nullptr : &it->second;
}

}  // namespace render_target_file

// Each alternative names the missing object and hints at the likely cause. The texture view case
// is handled last through std::get, which throws if the error holds some other alternative, so a
// new alternative needs its own branch above.
std::string MissingRenderTargetInfoError::to_string() const {
  if (const auto* window = std::get_if<Window>(this)) {
    return fmt::format(
        "RenderTarget::Window missing ({}): Make sure the provided entity has a Window component.",
        window->window);
  }
  if (const auto* image = std::get_if<Image>(this)) {
    return fmt::format(
        "RenderTarget::Image missing ({}): Make sure the Image's usages include "
        "RenderAssetUsages::MAIN_WORLD.",
        image->image.to_string());
  }
  return fmt::format(
      "RenderTarget::TextureView missing (ManualTextureViewHandle({})): make sure the texture view handle "
      "was "
      "not removed.",
      std::get<TextureView>(*this).texture_view.field0);
}

// Prints the alternative and its field in struct form. Doubled braces are format escapes, so a
// window comes out as "Window { window: ... }".
std::string MissingRenderTargetInfoError::debug_string() const {
  if (const auto* window = std::get_if<Window>(this))
    return fmt::format("Window {{ window: {} }}", window->window);
  if (const auto* image = std::get_if<Image>(this)) {
    return fmt::format("Image {{ image: {} }}", image->image.to_string());
  }
  return fmt::format("TextureView {{ texture_view: ManualTextureViewHandle({}) }}",
                     std::get<TextureView>(*this).texture_view.field0);
}

namespace render_target_detail {

// Gives the physical size and scale factor of a target, or an error naming what is missing. The
// caller looks up the window beforehand and passes null if there is none; the pointer is read for
// window targets alone. Images and texture views are looked up here.
RenderTargetInfoResult render_target_info(const NormalizedRenderTarget& target,
                                          const kelvra_window::window::Window* window,
                                          const kelvra_asset::Assets<kelvra_image::Image>& images,
                                          const texture::manual_texture_view::ManualTextureViews& views) {
  using Target = NormalizedRenderTarget;
  using platform::base::Unexpected;
  if (const auto* window_target = std::get_if<Target::Window>(&target)) {
    if (window == nullptr) {
      return Unexpected(
          MissingRenderTargetInfoError(MissingRenderTargetInfoError::Window{window_target->field0.entity}));
    }
    // The effective scale factor comes from the window's resolution and is what update_cameras
    // divides the physical size by.
    return RenderTargetInfo{window->resolution.physical_size(), window->resolution.effective_scale_factor()};
  }
  if (const auto* image_target = std::get_if<Target::Image>(&target)) {
    const kelvra_asset::AssetId<kelvra_image::Image> id = image_target->field0.handle.id();
    const kelvra_image::Image* image = images.get(id);
    if (image == nullptr)
      return Unexpected(MissingRenderTargetInfoError(MissingRenderTargetInfoError::Image{id}));
    const platform::gpu::Extent3d& size = image->texture_descriptor.size;
    // The size comes from the image's descriptor, but the scale factor is the one carried by the
    // target, so two cameras can draw to one image at different scales.
    return RenderTargetInfo{vecmath::UVec2{size.width, size.height}, image_target->field0.scale_factor.value};
  }
  if (const auto* view_target = std::get_if<Target::TextureView>(&target)) {
    const texture::ManualTextureView* view = views.get(view_target->field0);
    if (view == nullptr) {
      return Unexpected(
          MissingRenderTargetInfoError(MissingRenderTargetInfoError::TextureView{view_target->field0}));
    }
    // A supplied view has no scale factor of its own, so physical and logical sizes are the same.
    return RenderTargetInfo{view->size, 1.0F};
  }
  // This target has nothing to look up: it carries its own width and height and so cannot fail.
  const auto& none = std::get<Target::None>(target);
  return RenderTargetInfo{vecmath::UVec2{none.width, none.height}, 1.0F};
}

}  // namespace render_target_detail

// Tells whether a target must be resolved again, given the ids that changed. A texture view counts
// as changed whatever the sets hold, so its cameras are recomputed on every run, while a None
// target never does.
bool is_changed(const NormalizedRenderTarget& target, const ChangedWindows& changed_windows,
                const ChangedImages& changed_images) {
  using Target = NormalizedRenderTarget;
  if (const auto* window = std::get_if<Target::Window>(&target))
    return changed_windows.contains(window->field0.entity);
  if (const auto* image = std::get_if<Target::Image>(&target))
    return changed_images.contains(image->field0.handle.id());
  // A supplied view may have been replaced under the same number at any time.
  return std::holds_alternative<Target::TextureView>(target);
}

// Finds the view to draw into, or null when it is not available. The result is borrowed from
// whichever collection holds it, so it is valid only while that entry stays in place. A None
// target has no view and gives null.
const render_resource::TextureView* get_texture_view(
    const NormalizedRenderTarget& target, const view::window::ExtractedWindows& windows,
    const render_asset::RenderAssets<texture::GpuImage>& images,
    const texture::manual_texture_view::ManualTextureViews& views) {
  using Target = NormalizedRenderTarget;
  if (const auto* window = std::get_if<Target::Window>(&target)) {
    const view::window::ExtractedWindow* extracted = render_target_file::extracted_window(*window, windows);
    // An extracted window may have no swap chain view at the moment, which is treated like a
    // missing window.
    if (extracted == nullptr || !extracted->swap_chain_texture_view) return nullptr;
    return &*extracted->swap_chain_texture_view;
  }
  if (const auto* image = std::get_if<Target::Image>(&target)) {
    const texture::GpuImage* prepared = render_target_file::prepared_image(*image, images);
    return prepared == nullptr ? nullptr : &prepared->texture_view;
  }
  if (const auto* view = std::get_if<Target::TextureView>(&target)) {
    const texture::ManualTextureView* supplied = views.get(view->field0);
    return supplied == nullptr ? nullptr : &supplied->texture_view;
  }
  return nullptr;
}

// Follows the same lookups as get_texture_view but returns the format by value, so nothing is
// borrowed.
std::optional<platform::gpu::TextureFormat> get_texture_format(
    const NormalizedRenderTarget& target, const view::window::ExtractedWindows& windows,
    const render_asset::RenderAssets<texture::GpuImage>& images,
    const texture::manual_texture_view::ManualTextureViews& views) {
  using Target = NormalizedRenderTarget;
  if (const auto* window = std::get_if<Target::Window>(&target)) {
    const view::window::ExtractedWindow* extracted = render_target_file::extracted_window(*window, windows);
    if (extracted == nullptr) return std::nullopt;
    // Unlike get_texture_view, this does not ask whether the swap chain view is present.
    return extracted->swap_chain_texture_format;
  }
  if (const auto* image = std::get_if<Target::Image>(&target)) {
    const texture::GpuImage* prepared = render_target_file::prepared_image(*image, images);
    if (prepared == nullptr) return std::nullopt;
    return prepared->texture_format;
  }
  if (const auto* view = std::get_if<Target::TextureView>(&target)) {
    const texture::ManualTextureView* supplied = views.get(view->field0);
    if (supplied == nullptr) return std::nullopt;
    return supplied->format;
  }
  return std::nullopt;
}

}  // namespace kelvra_render::camera
