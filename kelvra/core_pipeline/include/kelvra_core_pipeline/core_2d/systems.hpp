#pragma once

// The systems of the core 2D pipeline, module `kelvra_core_pipeline::core_2d`.

#include <tuple>

#include <kelvra_camera/camera/camera.hpp>
#include <kelvra_camera/components/camera2d.hpp>
#include <kelvra_ecs/query/query_filter.hpp>
#include <kelvra_ecs/query/query_param.hpp>
#include <kelvra_ecs/system/system_param.hpp>
#include <kelvra_ecs/world/commands.hpp>
#include <kelvra_render/camera/camera.hpp>
#include <kelvra_render/extract_param.hpp>
#include <kelvra_render/render_phase/binned_phase.hpp>
#include <kelvra_render/render_phase/sorted_phase.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <kelvra_render/texture/texture_cache.hpp>
#include <kelvra_render/view/msaa.hpp>
#include <kelvra_render/view/view.hpp>
#include <platform/base/hash.hpp>

#include "kelvra_core_pipeline/core_2d/phase_items.hpp"

namespace kelvra_core_pipeline::core_2d {

using ExtractCamera2dPhasesQuery =
    kelvra_ecs::Query<std::tuple<kelvra_ecs::Entity, const kelvra_camera::camera::Camera&>,
                      kelvra_ecs::With<kelvra_camera::components::Camera2d>>;

// `ExtractSchedule`: every active `Camera2d` gets, under the retained view of its main entity, an
// empty `Transparent2d` phase (a live one is cleared) and its `Opaque2d` and `AlphaMask2d` phases
// made or readied for the frame (`CpuBuilt`); the phases of every other view are dropped.
void extract_core_2d_camera_phases(
    kelvra_ecs::ResMut<kelvra_render::render_phase::ViewSortedRenderPhases<Transparent2d>> transparent_phases,
    kelvra_ecs::ResMut<kelvra_render::render_phase::ViewBinnedRenderPhases<Opaque2d>> opaque_phases,
    kelvra_ecs::ResMut<kelvra_render::render_phase::ViewBinnedRenderPhases<AlphaMask2d>> alpha_mask_phases,
    kelvra_render::Extract<ExtractCamera2dPhasesQuery> cameras,
    kelvra_ecs::Local<platform::base::HashSet<kelvra_render::RetainedViewEntity>> live_views);

using Core2dDepthTextureViews =
    kelvra_ecs::Query<std::tuple<kelvra_ecs::Entity, const kelvra_render::camera::ExtractedCamera&,
                                 const kelvra_render::view::ExtractedView&, const kelvra_render::view::Msaa&>,
                      kelvra_ecs::With<kelvra_camera::components::Camera2d>>;

// `Render`, `PrepareResources`: every 2D view with its phases and a known target size gets a
// `ViewDepthTexture` ("view_depth_texture", `Depth32Float`, render attachment only, cleared to
// 0.0). Views of one target with one sample count share a texture, sized by the first of them.
void prepare_core_2d_depth_textures(
    kelvra_ecs::Commands commands, kelvra_ecs::ResMut<kelvra_render::texture::TextureCache> texture_cache,
    kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> render_device,
    kelvra_ecs::Res<kelvra_render::render_phase::ViewSortedRenderPhases<Transparent2d>> transparent_phases,
    kelvra_ecs::Res<kelvra_render::render_phase::ViewBinnedRenderPhases<Opaque2d>> opaque_phases,
    Core2dDepthTextureViews views);

}  // namespace kelvra_core_pipeline::core_2d
