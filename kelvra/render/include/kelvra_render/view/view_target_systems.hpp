#pragma once

// The systems that build the view targets each frame, module `kelvra_render::view`. They run in
// `Render`'s `RenderSystems::ManageViews` in this order: `clear_view_attachments`, then (after the
// window textures are acquired) `prepare_view_attachments`, then `prepare_view_targets`;
// `add_view_target_systems` (kelvra_render/view/view_target.hpp) adds them so.

#include <tuple>

#include <kelvra_camera/camera/exposure.hpp>
#include <kelvra_camera/clear_color/clear_color.hpp>
#include <kelvra_ecs/change_detection/change_detection.hpp>
#include <kelvra_ecs/entity/entity.hpp>
#include <kelvra_ecs/query/query.hpp>
#include <kelvra_ecs/query/query_param.hpp>
#include <kelvra_ecs/system/system_param.hpp>
#include <kelvra_ecs/world/commands.hpp>

#include "kelvra_render/camera/camera.hpp"
#include "kelvra_render/render_asset.hpp"
#include "kelvra_render/texture/gpu_image.hpp"
#include "kelvra_render/texture/manual_texture_view.hpp"
#include "kelvra_render/texture/texture_cache.hpp"
#include "kelvra_render/view/msaa.hpp"
#include "kelvra_render/view/view.hpp"
#include "kelvra_render/view/view_target.hpp"

namespace kelvra_render::renderer {
class RenderDevice;
}  // namespace kelvra_render::renderer

namespace kelvra_render::view::window {
struct ExtractedWindows;
}  // namespace kelvra_render::view::window

namespace kelvra_render::view {

// Empties `ViewTargetAttachments`, keeping its storage.
void clear_view_attachments(kelvra_ecs::ResMut<ViewTargetAttachments> attachments);

using ViewAttachmentCameraQuery =
    kelvra_ecs::Query<std::tuple<const camera::ExtractedCamera&, const ExtractedView&>>;

// The cameras whose targets the views cannot draw into, each with what was said of it.
struct RefusedViewOutputs {
  kelvra_ecs::EntityHashMap<std::string> said;
};

// For every camera (query order) with a render target that has no entry yet: the target's texture
// view and format; when both are there, an entry over the view with its first-use flag set. A
// window's entry takes the sRGB form of the surface's format (its view is made in that form); an
// image's or a supplied view's takes their own format. A target missing either gets no entry, and
// its cameras no `ViewTarget` this frame. So does a target the views cannot draw into (a depth or
// integer format, a multisampled view, a format the device does not render to): its camera is
// named once with the reason while it stays so.
void prepare_view_attachments(kelvra_ecs::Res<window::ExtractedWindows> windows,
                              kelvra_ecs::Res<render_asset::RenderAssets<texture::GpuImage>> images,
                              kelvra_ecs::Res<texture::manual_texture_view::ManualTextureViews> manual_texture_views,
                              ViewAttachmentCameraQuery cameras,
                              kelvra_ecs::ResMut<ViewTargetAttachments> attachments,
                              std::optional<kelvra_ecs::Res<renderer::RenderDevice>> device,
                              kelvra_ecs::Local<RefusedViewOutputs> refused);

using ViewTargetQuery =
    kelvra_ecs::Query<std::tuple<kelvra_ecs::Entity, const camera::ExtractedCamera&, const ExtractedView&,
                                 const kelvra_camera::camera::CameraMainTextureUsages&, const Msaa&>>;

// Gives every view (query order) whose camera has a target size, a render target and an entry in
// `ViewTargetAttachments` a new `ViewTarget`, inserted by command. Views that agree in target,
// main texture usages, HDR flag and `Msaa` share one set of textures from the texture cache
// ("main_texture_a", "main_texture_b" and, above one sample, "main_texture_sampled"), made at the
// size of the first such view, and one index.
void prepare_view_targets(kelvra_ecs::Commands commands,
                          kelvra_ecs::Res<kelvra_camera::clear_color::ClearColor> clear_color,
                          kelvra_ecs::Res<renderer::RenderDevice> render_device,
                          kelvra_ecs::ResMut<texture::TextureCache> texture_cache, ViewTargetQuery views,
                          kelvra_ecs::Res<ViewTargetAttachments> attachments);

}  // namespace kelvra_render::view
