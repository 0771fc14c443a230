#pragma once

// The per-frame textures of 3D views, module `kelvra_core_pipeline::core_3d`. Both systems run in
// `Render`'s `PrepareResources`, take their textures from the `TextureCache` and insert their
// components by command; neither removes one, so a view it skips keeps what it had.
//
// - `prepare_core_3d_depth_textures`: every view with a target size gets a new `ViewDepthTexture`
//   ("view_depth_texture", `Depth32Float`, the view's sample count), cleared to the camera's
//   `Clear` depth on its first use of the frame, or loaded with `Load`. A clear depth outside 0..1
//   or NaN is left out (0 is cleared to) with the warning "Camera3d::depth_load_op of camera <main
//   entity> is not a depth within 0..1 to clear to and is left out of the frame" once in a row. Views of one target and
//   one `Msaa` share the texture; its usages are the union, over the target's views that have
//   the four main phases, of each `Camera3d::depth_texture_usages` (unknown bits dropped) and
//   COPY_SRC for a view with `DepthPrepass`. A view whose target no such view has gets none: it
//   draws nothing in this frame (a camera leaving the frame, or not drawing yet).
// - `prepare_core_3d_transmission_textures`: a view with the four main phases, a target size, at
//   least one transmission step and transmissive items gets a `ViewTransmissionTexture`: a
//   single-sampled "view_transmission_texture" (`Rgba16Float` for an HDR view, else
//   `Rgba8UnormSrgb`, TEXTURE_BINDING | COPY_DST) shared by the views of one target and one HDR
//   flag, so that its format always matches the main texture copied into it, and a new
//   "view_transmission_sampler" (clamped, linear filters, nearest between mips).

#include <tuple>

#include <kelvra_camera/components/camera3d.hpp>
#include <kelvra_ecs/query/query_param.hpp>
#include <kelvra_ecs/schedule/schedule_config.hpp>
#include <kelvra_ecs/system/system_param.hpp>
#include <kelvra_ecs/world/commands.hpp>
#include <kelvra_render/camera/camera.hpp>
#include <kelvra_render/render_phase/binned_phase.hpp>
#include <kelvra_render/render_phase/sorted_phase.hpp>
#include <kelvra_render/view/msaa.hpp>
#include <kelvra_render/view/view.hpp>

#include "kelvra_core_pipeline/core_3d/phase_items.hpp"
#include "kelvra_core_pipeline/prepass/markers.hpp"

namespace kelvra_render::renderer {
class RenderDevice;
}  // namespace kelvra_render::renderer
namespace kelvra_render::texture::texture_cache {
class TextureCache;
}  // namespace kelvra_render::texture::texture_cache

namespace kelvra_core_pipeline::core_3d {

using DepthTextureViewQuery = kelvra_ecs::Query<std::tuple<
    kelvra_ecs::Entity, const kelvra_render::camera::ExtractedCamera&, const kelvra_render::view::ExtractedView&,
    kelvra_ecs::Has<prepass::DepthPrepass>, const kelvra_camera::Camera3d&,
    const kelvra_render::view::Msaa&>>;

void prepare_core_3d_depth_textures(
    kelvra_ecs::Commands commands, kelvra_ecs::ResMut<kelvra_render::texture::texture_cache::TextureCache> texture_cache,
    kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> render_device,
    kelvra_ecs::Res<kelvra_render::render_phase::ViewBinnedRenderPhases<Opaque3d>> opaque_3d_phases,
    kelvra_ecs::Res<kelvra_render::render_phase::ViewBinnedRenderPhases<AlphaMask3d>> alpha_mask_3d_phases,
    kelvra_ecs::Res<kelvra_render::render_phase::ViewSortedRenderPhases<Transmissive3d>> transmissive_3d_phases,
    kelvra_ecs::Res<kelvra_render::render_phase::ViewSortedRenderPhases<Transparent3d>> transparent_3d_phases,
    DepthTextureViewQuery views_3d, kelvra_ecs::Local<kelvra_ecs::EntityHashSet> named);

using TransmissionTextureViewQuery = kelvra_ecs::Query<
    std::tuple<kelvra_ecs::Entity, const kelvra_render::camera::ExtractedCamera&, const kelvra_camera::Camera3d&,
               const kelvra_render::view::ExtractedView&>>;

void prepare_core_3d_transmission_textures(
    kelvra_ecs::Commands commands, kelvra_ecs::ResMut<kelvra_render::texture::texture_cache::TextureCache> texture_cache,
    kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> render_device,
    kelvra_ecs::Res<kelvra_render::render_phase::ViewBinnedRenderPhases<Opaque3d>> opaque_3d_phases,
    kelvra_ecs::Res<kelvra_render::render_phase::ViewBinnedRenderPhases<AlphaMask3d>> alpha_mask_3d_phases,
    kelvra_ecs::Res<kelvra_render::render_phase::ViewSortedRenderPhases<Transmissive3d>> transmissive_3d_phases,
    kelvra_ecs::Res<kelvra_render::render_phase::ViewSortedRenderPhases<Transparent3d>> transparent_3d_phases,
    TransmissionTextureViewQuery views_3d);

// The two as systems, each built once in the library so that a unit scheduling them does not
// instantiate their parameter machinery; order and sets are added to the returned configs.
[[nodiscard]] kelvra_ecs::SystemConfigs prepare_core_3d_depth_textures_system();
[[nodiscard]] kelvra_ecs::SystemConfigs prepare_core_3d_transmission_textures_system();

}  // namespace kelvra_core_pipeline::core_3d
