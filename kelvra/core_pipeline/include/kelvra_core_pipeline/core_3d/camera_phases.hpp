#pragma once

// The per-camera render state of 3D cameras, module `kelvra_core_pipeline::core_3d`.
//
// - `extract_core_3d_camera_phases` (`ExtractSchedule`): every active main-world camera with
//   `Camera3d` and `Tonemapping` (which the views' mesh bind groups are made from) gets its
//   `Opaque3d` and `AlphaMask3d` binned phases (created, or readied for the new frame) and its
//   `Transmissive3d` and `Transparent3d` sorted phases (created, or emptied), all under the view
//   key (camera entity, placeholder, sub-view 0); the phases of every other view are dropped.
//   An active camera that runs the `Core3d` graph without `Camera3d`, or a 3D camera without
//   `Tonemapping` (taken away while it runs, say), so gets no phases and draws nothing: "Camera
//   <entity> has no <name> and is left out of the frame", once until it is whole again or stops
//   running the graph.
// - `extract_camera_prepass_phase` (`ExtractSchedule`): the same for the prepass phases (while the
//   camera has `DepthPrepass`, `NormalPrepass` or `MotionVectorPrepass`) and the deferred phases
//   (while it has `DeferredPrepass`); it also mirrors the four markers onto the camera's render
//   entity, by commands. A camera whose render entity does not exist stops the frame with "Camera
//   entity wasn't synced.".
// - `check_msaa` (`PostUpdate`, main world): a camera with `DeferredPrepass` whose `Msaa` is not
//   `Off` is set to `Off`, with the warning "MSAA is incompatible with deferred rendering and has
//   been disabled." each time.
// - `configure_occlusion_culling_view_targets` (`Render`, `ManageViews`, after
//   `prepare_view_targets`): the render-world `Camera3d` of a view with `OcclusionCulling` and
//   without `NoIndirectDrawing` (each view that gets a depth pyramid, with a depth prepass or
//   without) gets TEXTURE_BINDING in its depth texture usages, bits the GPU layer does not know
//   dropped, so that the pyramid's downsampling can sample its depth texture. So does each view
//   with `OrderIndependentTransparencySettings`, whose resolve binds its depth texture, written
//   only when the bit is missing: the main-world widening of the OIT plugin only sees new cameras,
//   and settings inserted on a camera that already draws left its depth texture without the
//   usage.
//
// A binned phase is made in the mode the camera and the device allow: the lesser of the device's
// highest level and `GpuBuiltCulled` (`GpuBuilt` for a camera with `NoIndirectDrawing`). A camera
// whose mode changes (it gains or loses `NoIndirectDrawing`) gets new, empty phases in the new mode.

#include <string_view>
#include <tuple>

#include <kelvra_camera/camera/camera.hpp>
#include <kelvra_camera/components/camera3d.hpp>
#include <kelvra_ecs/query/query_param.hpp>
#include <kelvra_ecs/schedule/schedule_config.hpp>
#include <kelvra_ecs/system/system_param.hpp>
#include <kelvra_ecs/world/commands.hpp>
#include <kelvra_render/batching/gpu_preprocessing.hpp>
#include <kelvra_render/camera/camera.hpp>
#include <kelvra_render/experimental/occlusion_culling.hpp>
#include <kelvra_render/extract_param.hpp>
#include <kelvra_render/render_phase/binned_phase.hpp>
#include <kelvra_render/render_phase/sorted_phase.hpp>
#include <kelvra_render/sync_world.hpp>
#include <kelvra_render/view/msaa.hpp>
#include <kelvra_render/view/view.hpp>
#include <platform/base/hash.hpp>

#include "kelvra_core_pipeline/core_3d/phase_items.hpp"
#include "kelvra_core_pipeline/deferred/phase_items.hpp"
#include "kelvra_core_pipeline/oit/settings.hpp"
#include "kelvra_core_pipeline/prepass/markers.hpp"
#include "kelvra_core_pipeline/prepass/phase_items.hpp"
#include "kelvra_core_pipeline/tonemapping/settings.hpp"

namespace kelvra_core_pipeline::core_3d {

// The view key of a camera: its main-world entity, the placeholder and sub-view 0.
[[nodiscard]] kelvra_render::RetainedViewEntity camera_view_key(kelvra_ecs::Entity camera) noexcept;

// The mode of a camera's new binned phases: `GpuBuiltCulled`, or `GpuBuilt` with
// `no_indirect_drawing`, capped by what `support` allows (`CpuBuilt` without GPU preprocessing).
[[nodiscard]] kelvra_render::render_phase::InstanceBuildMode camera_instance_build_mode(
    kelvra_render::batching::GpuPreprocessingSupport support, bool no_indirect_drawing) noexcept;

using LiveViews = platform::base::HashSet<kelvra_render::RetainedViewEntity>;

// Every camera: those with `Camera3d` and `Tonemapping` get phases, the others are looked at for
// the warning.
using Core3dCameraQuery = kelvra_ecs::Query<std::tuple<
    kelvra_ecs::Entity, const kelvra_camera::camera::Camera&, kelvra_ecs::Has<kelvra_render::view::NoIndirectDrawing>,
    kelvra_ecs::Has<kelvra_camera::Camera3d>, kelvra_ecs::Has<tonemapping::Tonemapping>,
    kelvra_ecs::Option<const kelvra_render::camera::CameraRenderGraph&>>>;

// The cameras named for getting no phases, each with what it lacked when it was named.
using CamerasLeftOut3d = kelvra_ecs::EntityHashMap<std::string_view>;

void extract_core_3d_camera_phases(
    kelvra_ecs::ResMut<kelvra_render::render_phase::ViewBinnedRenderPhases<Opaque3d>> opaque_3d_phases,
    kelvra_ecs::ResMut<kelvra_render::render_phase::ViewBinnedRenderPhases<AlphaMask3d>> alpha_mask_3d_phases,
    kelvra_ecs::ResMut<kelvra_render::render_phase::ViewSortedRenderPhases<Transmissive3d>> transmissive_3d_phases,
    kelvra_ecs::ResMut<kelvra_render::render_phase::ViewSortedRenderPhases<Transparent3d>> transparent_3d_phases,
    kelvra_render::Extract<Core3dCameraQuery> cameras, kelvra_ecs::Local<LiveViews> live_entities,
    kelvra_ecs::Res<kelvra_render::batching::GpuPreprocessingSupport> gpu_preprocessing_support,
    kelvra_ecs::Local<CamerasLeftOut3d> named);

using PrepassCameraQuery = kelvra_ecs::Query<
    std::tuple<kelvra_ecs::Entity, const kelvra_render::sync_world::RenderEntity&,
               const kelvra_camera::camera::Camera&, kelvra_ecs::Has<kelvra_render::view::NoIndirectDrawing>,
               kelvra_ecs::Has<prepass::DepthPrepass>, kelvra_ecs::Has<prepass::NormalPrepass>,
               kelvra_ecs::Has<prepass::MotionVectorPrepass>, kelvra_ecs::Has<prepass::DeferredPrepass>>,
    std::tuple<kelvra_ecs::With<kelvra_camera::Camera3d>, kelvra_ecs::With<tonemapping::Tonemapping>>>;

void extract_camera_prepass_phase(
    kelvra_ecs::Commands commands,
    kelvra_ecs::ResMut<kelvra_render::render_phase::ViewBinnedRenderPhases<prepass::Opaque3dPrepass>>
        opaque_3d_prepass_phases,
    kelvra_ecs::ResMut<kelvra_render::render_phase::ViewBinnedRenderPhases<prepass::AlphaMask3dPrepass>>
        alpha_mask_3d_prepass_phases,
    kelvra_ecs::ResMut<kelvra_render::render_phase::ViewBinnedRenderPhases<deferred::Opaque3dDeferred>>
        opaque_3d_deferred_phases,
    kelvra_ecs::ResMut<kelvra_render::render_phase::ViewBinnedRenderPhases<deferred::AlphaMask3dDeferred>>
        alpha_mask_3d_deferred_phases,
    kelvra_render::Extract<PrepassCameraQuery> cameras, kelvra_ecs::Local<LiveViews> live_entities,
    kelvra_ecs::Res<kelvra_render::batching::GpuPreprocessingSupport> gpu_preprocessing_support);

void check_msaa(kelvra_ecs::Query<kelvra_ecs::Mut<kelvra_render::view::Msaa>,
                                  std::tuple<kelvra_ecs::With<kelvra_camera::camera::Camera>,
                                             kelvra_ecs::With<prepass::DeferredPrepass>>>
                    deferred_views);

using DepthSampledViewsQuery = kelvra_ecs::Query<
    std::tuple<kelvra_ecs::Mut<kelvra_camera::Camera3d>,
               kelvra_ecs::Has<kelvra_render::experimental::occlusion_culling::OcclusionCulling>,
               kelvra_ecs::Has<kelvra_render::view::NoIndirectDrawing>,
               kelvra_ecs::Has<oit::OrderIndependentTransparencySettings>>,
    kelvra_ecs::Or<kelvra_ecs::With<kelvra_render::experimental::occlusion_culling::OcclusionCulling>,
                   kelvra_ecs::With<oit::OrderIndependentTransparencySettings>>>;

void configure_occlusion_culling_view_targets(DepthSampledViewsQuery view_targets);

// The four as systems, each built once in the library so that a unit scheduling them does not
// instantiate their parameter machinery; order and sets are added to the returned configs.
[[nodiscard]] kelvra_ecs::SystemConfigs extract_core_3d_camera_phases_system();
[[nodiscard]] kelvra_ecs::SystemConfigs extract_camera_prepass_phase_system();
[[nodiscard]] kelvra_ecs::SystemConfigs check_msaa_system();
[[nodiscard]] kelvra_ecs::SystemConfigs configure_occlusion_culling_view_targets_system();

}  // namespace kelvra_core_pipeline::core_3d
