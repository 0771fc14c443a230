#pragma once

// `prepare_prepass_textures`: the system that gives views their `ViewPrepassTextures`.

#include <tuple>

#include <kelvra_ecs/change_detection/change_detection.hpp>
#include <kelvra_ecs/query/query.hpp>
#include <kelvra_ecs/query/query_data.hpp>
#include <kelvra_ecs/world/commands.hpp>

#include <kelvra_render/camera/camera.hpp>
#include <kelvra_render/render_phase/binned_phase.hpp>
#include <kelvra_render/view/msaa.hpp>
#include <kelvra_render/view/view.hpp>

#include "kelvra_core_pipeline/deferred/phase_items.hpp"
#include "kelvra_core_pipeline/prepass/markers.hpp"

namespace kelvra_render::renderer {
class RenderDevice;
}  // namespace kelvra_render::renderer

namespace kelvra_render::texture::texture_cache {
class TextureCache;
}  // namespace kelvra_render::texture::texture_cache

namespace kelvra_core_pipeline::prepass {

using PrepassTextureViewQuery = kelvra_ecs::Query<
    std::tuple<kelvra_ecs::Entity, const kelvra_render::camera::ExtractedCamera&,
               const kelvra_render::view::ExtractedView&, const kelvra_render::view::Msaa&,
               kelvra_ecs::Has<DepthPrepass>, kelvra_ecs::Has<NormalPrepass>, kelvra_ecs::Has<MotionVectorPrepass>,
               kelvra_ecs::Has<DeferredPrepass>>>;

// In `Render`'s `PrepareResources`: every view (query order) whose retained id has a phase in one
// of the four prepass and deferred phase maps gets a new `ViewPrepassTextures` with one texture per
// output its markers ask for (labels, formats, sample counts and usages below); a view in none of
// them has its `ViewPrepassTextures` removed (a vanished entity is a warning). A view whose camera
// has no target size is left as it is. Views of one target and one `Msaa` share each texture this
// run; the first of them fixes its size.
//
// | Output                    | Label                               | Samples | Usages                        |
// |---------------------------|-------------------------------------|---------|-------------------------------|
// | depth                     | "prepass_depth_texture"             | `Msaa`  | copy src/dst, binding, attach |
// | normal                    | "prepass_normal_texture"            | `Msaa`  | binding, attachment           |
// | motion vectors            | "prepass_motion_vectors_textures"   | `Msaa`  | binding, attachment           |
// | deferred G-buffer         | "prepass_deferred_texture"          | 1       | copy src, binding, attachment |
// | deferred lighting-pass id | "deferred_lighting_pass_id_texture" | 1       | binding, attachment           |
void prepare_prepass_textures(
    kelvra_ecs::Commands commands, kelvra_ecs::ResMut<kelvra_render::texture::texture_cache::TextureCache> texture_cache,
    kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> render_device,
    kelvra_ecs::Res<kelvra_render::render_phase::ViewBinnedRenderPhases<Opaque3dPrepass>> opaque_prepass_phases,
    kelvra_ecs::Res<kelvra_render::render_phase::ViewBinnedRenderPhases<AlphaMask3dPrepass>> alpha_mask_prepass_phases,
    kelvra_ecs::Res<kelvra_render::render_phase::ViewBinnedRenderPhases<deferred::Opaque3dDeferred>>
        opaque_deferred_phases,
    kelvra_ecs::Res<kelvra_render::render_phase::ViewBinnedRenderPhases<deferred::AlphaMask3dDeferred>>
        alpha_mask_deferred_phases,
    PrepassTextureViewQuery views);

}  // namespace kelvra_core_pipeline::prepass
