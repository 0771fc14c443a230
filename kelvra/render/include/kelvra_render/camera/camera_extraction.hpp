#pragma once

// `extract_cameras`, module kelvra_render::camera: every frame, in `ExtractSchedule`, each
// main-world camera with a `RenderEntity` either installs its view on its render twin or takes it away:
//
//   - a camera whose target is not resolved yet gets nothing, and keeps what it had (a camera
//     that never had a `Projection` is never resolved);
//   - a camera without one of `Projection`, `GlobalTransform`, `Frustum`, `VisibleEntities`,
//     `CameraRenderGraph` and `Msaa` (taken away while it runs, say) loses the nine components of
//     `ExtractedCameraComponents`, as an inactive one does: the render systems would find no
//     shadow cascades, no clip matrix that matches the transform, no list of what it sees, or no
//     sample count for its textures. A warning "Camera <entity> has no <names> and is left out of the frame"
//     names what it lacks, once while the set stays the same; once whole it is extracted again;
//   - an inactive camera, or one whose resolved target has a zero width or height, loses the nine
//     components of `ExtractedCameraComponents` (its `Frustum` copy stays);
//   - so does a camera whose target is wider or taller than the device's largest 2D texture (every
//     texture made for its view would be refused), with the warning "Camera::target of camera
//     <entity> is <w>x<h> pixels, past the device's largest 2D texture dimension (<limit>), and is
//     left out of the frame", once while it stays too large;
//   - a twin whose main entity is no longer a camera (it lost `Camera`, its twin stays while it is
//     synced) loses the nine components too;
//   - every other camera gets a fresh `ExtractedCamera` (target normalised against the primary
//     window, the viewport or else the whole target in physical pixels, exposure 2^(-EV100) / 1.2,
//     the default EV100 9.7 without an `Exposure`), `ExtractedView` (retained as the camera's main
//     entity, the placeholder and sub-view 0), `RenderVisibleEntities` (each visible entity with its
//     twin, or the placeholder) and a `Frustum` copy, as one insertion; then `TemporalJitter`,
//     `MipBias`, `RenderLayers` and `Projection` are copied when the camera has them and removed
//     when not, and `NoIndirectDrawing` is set when the camera has it or the device's GPU
//     preprocessing does not cull (without a `GpuPreprocessingSupport` in the render world nothing is
//     known to cull, so every view gets it).
//
// A setting with a value the GPU work cannot use is left out, as if the camera did not hold it,
// with one warning naming its type and field (`kelvra_render/left_out.hpp`): an `Exposure` or a
// `ColorGrading` with a NaN or infinite field (the default exposure or grading is used), a
// `Viewport` depth range that is not finite or not within 0 <= start <= end <= 1 (the full range
// 0..1 is used), a `TemporalJitter` or a `MipBias` with a NaN or infinite value (not copied), a
// custom clear colour with one (the world's clear colour is used). A camera whose `GlobalTransform`
// has a NaN or infinite value is left out as a whole ("GlobalTransform::translation of camera ..."),
// and its `Projection` is copied only while it is usable (`Projection::is_usable`).
//
// Everything goes through commands; removals warn when the twin is gone, insertions go to the
// world's error handler.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>

#include <kelvra_camera/camera/camera.hpp>
#include <kelvra_camera/camera/exposure.hpp>
#include <kelvra_camera/primitives/frustum.hpp>
#include <kelvra_camera/projection/projection.hpp>
#include <kelvra_camera/visibility/render_layers.hpp>
#include <kelvra_camera/visibility/visibility.hpp>
#include <kelvra_ecs/entity/entity.hpp>
#include <kelvra_ecs/query/query_param.hpp>
#include <kelvra_ecs/system/system_param.hpp>
#include <kelvra_ecs/world/commands.hpp>
#include <kelvra_transform/global_transform.hpp>
#include <kelvra_window/window/components.hpp>

#include "kelvra_render/batching/gpu_preprocessing.hpp"
#include "kelvra_render/camera/camera.hpp"
#include "kelvra_render/extract_param.hpp"
#include "kelvra_render/renderer/render_device.hpp"
#include "kelvra_render/sync_world.hpp"
#include "kelvra_render/view/color_grading.hpp"
#include "kelvra_render/view/msaa.hpp"
#include "kelvra_render/view/view.hpp"
#include "kelvra_render/view/visibility/render_visible_entities.hpp"

namespace kelvra_render::camera {

// What a camera's render twin loses when the camera stops being extracted. `ViewUniformOffset` is
// added by the view uniforms, not here, and goes with the rest.
using ExtractedCameraComponents =
    std::tuple<ExtractedCamera, view::ExtractedView, view::visibility::RenderVisibleEntities, TemporalJitter,
               MipBias, kelvra_camera::visibility::RenderLayers, kelvra_camera::projection::Projection,
               view::NoIndirectDrawing, view::ViewUniformOffset>;

using ExtractCamerasQuery = kelvra_ecs::Query<std::tuple<
    kelvra_ecs::Entity, const sync_world::RenderEntity&, const kelvra_camera::camera::Camera&,
    kelvra_ecs::Option<const CameraRenderGraph&>, kelvra_ecs::Option<const kelvra_transform::GlobalTransform&>,
    kelvra_ecs::Option<const kelvra_camera::visibility::VisibleEntities&>,
    kelvra_ecs::Option<const kelvra_camera::primitives::Frustum&>,
    kelvra_ecs::Has<view::Hdr>, kelvra_ecs::Option<const view::ColorGrading&>,
    kelvra_ecs::Option<const kelvra_camera::camera::Exposure&>, kelvra_ecs::Option<const TemporalJitter&>,
    kelvra_ecs::Option<const MipBias&>, kelvra_ecs::Option<const kelvra_camera::visibility::RenderLayers&>,
    kelvra_ecs::Option<const kelvra_camera::projection::Projection&>,
    kelvra_ecs::Has<view::NoIndirectDrawing>, kelvra_ecs::Option<const view::Msaa&>>>;

// The cameras named for a left-out setting, one set a setting.
struct CameraSettingsLeftOut {
  kelvra_ecs::EntityHashSet exposure;
  kelvra_ecs::EntityHashSet color_grading;
  kelvra_ecs::EntityHashSet viewport_depth;
  kelvra_ecs::EntityHashSet temporal_jitter;
  kelvra_ecs::EntityHashSet mip_bias;
  kelvra_ecs::EntityHashSet clear_color;
  kelvra_ecs::EntityHashSet target_size;
  kelvra_ecs::EntityHashSet transform;
};

// What `extract_cameras` keeps between frames: the cameras left out of the frame for want of a
// component their views are made from, each with the set it lacked when it was last named (a bit
// for each of `CAMERA_NEEDS`), the twins that got a view in this frame, and the cameras named for
// a setting left out.
struct CameraExtractionState {
  kelvra_ecs::EntityHashMap<std::uint8_t> named;
  kelvra_ecs::EntityHashSet extracted;
  CameraSettingsLeftOut settings_left_out;
};

// What a camera's view is made from, by the names its warning gives them.
inline constexpr std::array<std::string_view, 6> CAMERA_NEEDS = {"Projection",      "GlobalTransform",
                                                                 "Frustum",         "VisibleEntities",
                                                                 "CameraRenderGraph", "Msaa"};

using ExtractPrimaryWindowQuery =
    kelvra_ecs::Query<kelvra_ecs::Entity, kelvra_ecs::With<kelvra_window::window::PrimaryWindow>>;

// Render world: the twins' lists of the previous frame, whose storage the new lists take over (the
// insertion replaces the emptied component in the same frame).
// A twin holding a camera view holds such lists: the twins whose entity is no longer met as a
// camera are found among them.
using ExtractCamerasPreviousListsQuery =
    kelvra_ecs::Query<std::tuple<kelvra_ecs::Entity, kelvra_ecs::Mut<view::visibility::RenderVisibleEntities>>>;


// The first field of the value that is NaN or infinite ("global.hue", "midtones.gamma" ...), empty
// when every field is finite.
[[nodiscard]] std::string_view non_finite_field(const view::ColorGrading& grading) noexcept;

void extract_cameras(
    kelvra_ecs::Commands commands, Extract<ExtractCamerasQuery> cameras,
    Extract<ExtractPrimaryWindowQuery> primary_window,
    std::optional<kelvra_ecs::Res<batching::GpuPreprocessingSupport>> gpu_preprocessing_support,
    Extract<view::visibility::RenderEntityMapper> mapper, ExtractCamerasPreviousListsQuery previous_lists,
    kelvra_ecs::Local<CameraExtractionState> state,
    std::optional<kelvra_ecs::Res<renderer::RenderDevice>> device);

}  // namespace kelvra_render::camera
