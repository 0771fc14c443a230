#pragma once

// What a camera view draws into, module `kelvra_render::view`.
//
// - `ViewTargetAttachments`: render-world resource, rebuilt every frame, mapping each render target
//   an active camera uses to its output attachment (the window's surface view, the image or the
//   supplied texture view, with the format views draw into it in).
// - `ViewTarget`: component of camera views, rebuilt every frame: the two main colour textures
//   that post-processing passes write in turn, the multisampled texture passes draw into when the
//   view samples more than once, the main texture format and the output attachment. Views of one
//   target with equal usages, HDR flag and sample count share the textures and the index of the
//   current one. The renderer removes every `ViewTarget` after the frame's render graph and before
//   it presents, so no view keeps a window's texture view alive.
// - `ViewDepthTexture`: a view's depth texture with its depth attachment, made by the pipelines that
//   draw depth.
//
// The systems that empty and fill these are in kelvra_render/view/view_target_systems.hpp.
//
// The operations take shared references: the index and the first-use flags are atomics, so render
// graph nodes running on several threads may use one `ViewTarget` at once.

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>

#include <kelvra_camera/camera/render_target.hpp>

#include "kelvra_render/render_resource/texture.hpp"
#include "kelvra_render/texture/texture_attachment.hpp"
#include "kelvra_render/texture/texture_cache.hpp"
#include "platform/base/hash.hpp"
#include "platform/gpu/descriptors.hpp"
#include "platform/gpu/format.hpp"

namespace kelvra_app {
class SubApp;
}  // namespace kelvra_app

namespace kelvra_ecs {
class World;
}  // namespace kelvra_ecs

namespace kelvra_render::view {

// Render-world resource: the output attachment of every render target a camera draws to this
// frame, at most one per target (the first camera of a target decides it).
class ViewTargetAttachments {
 public:
  using Map = platform::base::HashMap<kelvra_camera::camera::NormalizedRenderTarget,
                                      texture::OutputColorAttachment>;

  [[nodiscard]] const texture::OutputColorAttachment* get(
      const kelvra_camera::camera::NormalizedRenderTarget& target) const;
  [[nodiscard]] bool contains(const kelvra_camera::camera::NormalizedRenderTarget& target) const;
  // Sets the target's attachment, replacing an earlier one.
  void insert(kelvra_camera::camera::NormalizedRenderTarget target, texture::OutputColorAttachment attachment);
  // Drops every entry (and with them the views they hold); the storage stays for the next frame.
  void clear();

  [[nodiscard]] std::size_t size() const noexcept { return attachments_.size(); }
  [[nodiscard]] bool empty() const noexcept { return attachments_.empty(); }
  [[nodiscard]] const Map& attachments() const noexcept { return attachments_; }

 private:
  Map attachments_;
};

// The two sides of one post-processing step; valid as long as the `ViewTarget` they came from.
struct PostProcessTargets {
  const render_resource::TextureView& source_view;
  const render_resource::Texture& source_texture;
  const render_resource::TextureView& destination_view;
  const render_resource::Texture& destination_texture;
};

struct ViewTarget {
  // Labelled "main_texture_a" and "main_texture_b"; both carry the shared multisampled texture
  // ("main_texture_sampled") when there is one, and the view's clear colour.
  texture::ColorAttachment main_texture_a;
  texture::ColorAttachment main_texture_b;
  // 0: `main_texture_a` is current; anything else: `main_texture_b`. Shared by every view target
  // built from the same textures in the same frame.
  std::shared_ptr<std::atomic<std::size_t>> main_texture_index;
  // Of both main textures and of the multisampled one: `Rgba16Float` for HDR views, else
  // `Rgba8UnormSrgb`.
  platform::gpu::TextureFormat main_texture_format;
  // Shares its view and first-use flag with the target's entry in `ViewTargetAttachments`.
  texture::OutputColorAttachment output_attachment;

  // The current main texture (single-sampled, also with multisampling on).
  [[nodiscard]] const render_resource::Texture& main_texture() const;
  [[nodiscard]] const render_resource::TextureView& main_texture_view() const;
  // The current colour attachment.
  [[nodiscard]] const texture::ColorAttachment& current_attachment() const;

  [[nodiscard]] bool is_multisampled() const noexcept { return main_texture_a.multisampled_texture.has_value(); }
  // The multisampled texture's view; null without multisampling.
  [[nodiscard]] const render_resource::TextureView* multisampled_texture_view() const noexcept;

  // Flips the current main texture: the one current before the call is the source, the other the
  // destination and the current one from now on. The pass writes the whole destination, so a later
  // `get_color_attachment` loads it instead of clearing. The flip is seen by every view target that
  // shares the index.
  [[nodiscard]] PostProcessTargets post_process_write() const;

  // A colour attachment for drawing into the current main texture (through the multisampled
  // texture, resolved into it, when there is one): cleared with the clear colour on the first use
  // of the frame when there is one, else loaded; stored. Every call consumes the first-use flag.
  [[nodiscard]] platform::gpu::RenderPassColorAttachment get_color_attachment() const;
};

// A view's depth texture and the attachment over its default view.
struct ViewDepthTexture {
  render_resource::Texture texture;
  texture::DepthAttachment attachment;

  // The first use clears with `clear_value` when one is given; without one, every use loads.
  ViewDepthTexture(texture::CachedTexture texture, std::optional<float> clear_value);

  // Depth operations only: cleared while the first-use state lasts, else loaded. A use that stores
  // ends the first-use state; one that discards keeps it, so the next pass still clears.
  [[nodiscard]] platform::gpu::RenderPassDepthStencilAttachment get_attachment(platform::gpu::StoreOp store) const {
    return attachment.get_attachment(store);
  }
  [[nodiscard]] const render_resource::TextureView& view() const noexcept { return attachment.view; }
};

// Adds `clear_view_attachments` (before `create_surfaces`), `prepare_view_attachments` (after
// `prepare_windows`, before `prepare_view_targets`) and `prepare_view_targets` (after
// `prepare_windows` and the preparation of `GpuImage`) to the render sub-app's `Render` schedule,
// all three in `RenderSystems::ManageViews`. The view plugin calls it.
void add_view_target_systems(kelvra_app::SubApp& render_app);

// An empty `ViewTargetAttachments` in the render world unless it has one. The view plugin's finish
// step calls it.
void init_view_target_attachments(kelvra_ecs::World& render_world);

}  // namespace kelvra_render::view
