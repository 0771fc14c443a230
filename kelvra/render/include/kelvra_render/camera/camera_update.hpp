#pragma once

// `camera_system`, module kelvra_render::camera: keeps every camera's computed values current in
// the main world. Runs in `PostStartup` and in `PostUpdate` (two instances with state of their own,
// both in `CameraUpdateSystems`, the second before `AssetEventSystems` and `update_frusta`).
//
// A camera is recomputed when its target resolves (a primary-window target while there is no
// primary window never does) and one of these holds: the target changed this frame (its window was
// created, resized or got a new scale factor, its image was added or modified, or it is a supplied
// texture view, which counts as changed every frame), the `Camera` was added, the `Projection`
// changed, the viewport size or the sub view differs from what the camera last recorded.
// Recomputing:
//   - resolves the target's size and scale factor; a target that is not there ends the run with a
//     `MissingRenderTargetInfoError` for the world's error handler (a panic unless the app installed
//     another), and the cameras after it wait for the next run;
//   - on a new scale factor of the window (or any supplied view), rescales the viewport by the new
//     factor over the old one, then clamps it into the target;
//   - stores the target info and, unless the logical width or height is 0 (a minimised window),
//     updates the projection to the logical size of the viewport (or the target) and takes its
//     clip-from-view matrix, the sub view's when the camera has one.
// A matrix that comes out with a NaN or an infinity would draw nothing but the clear colour, so it
// is not taken, with a warning naming the type and the field at fault: when only the sub view
// makes it so (a NaN or infinite offset, a zero full size or size), the projection's own matrix is
// taken, as for a camera without a sub view; when the projection's own matrix is bad, the camera
// keeps the matrix it had.
// Finally the viewport size from before the clamp and the sub view are recorded when they differ.
//
// `Camera` is marked changed by every recompute that resolved and by a recorded value; `Projection`
// only when it is updated. A still camera is not marked.

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include <kelvra_asset/assets.hpp>
#include <kelvra_camera/camera/camera.hpp>
#include <kelvra_camera/projection/projection.hpp>
#include <kelvra_ecs/change_detection/change_detection.hpp>
#include <kelvra_ecs/error.hpp>
#include <kelvra_ecs/message/message_param.hpp>
#include <kelvra_ecs/query/query_param.hpp>
#include <kelvra_ecs/system/system_param.hpp>
#include <kelvra_window/event/messages.hpp>
#include <kelvra_window/window/components.hpp>
#include <kelvra_window/window/window.hpp>

#include <platform/base/expected.hpp>

#include "kelvra_render/camera/render_target.hpp"
#include "kelvra_render/texture/manual_texture_view.hpp"

namespace kelvra_render::camera {

// The first field of the projection that is NaN or infinite, as "OrthographicProjection::scale";
// the projection's type alone when none is but its matrix is still not finite (a custom one).
[[nodiscard]] std::string non_finite_projection_field(const kelvra_camera::projection::Projection& projection);

using CameraUpdatePrimaryWindowQuery =
    kelvra_ecs::Query<kelvra_ecs::Entity, kelvra_ecs::With<kelvra_window::window::PrimaryWindow>>;
using CameraUpdateWindowQuery =
    kelvra_ecs::Query<std::tuple<kelvra_ecs::Entity, const kelvra_window::window::Window&>>;
using CameraUpdateQuery =
    kelvra_ecs::Query<std::tuple<kelvra_ecs::Entity, kelvra_ecs::Mut<kelvra_camera::camera::Camera>,
                                 kelvra_ecs::Mut<kelvra_camera::projection::Projection>>>;

// The changed windows and images one run found in its messages.
struct CameraUpdateChanges {
  ChangedWindows windows;
  ChangedWindows scale_factor_windows;
  ChangedImages images;
};

// The work of one run after the messages are read: visits the cameras in query order and stops at
// the first target that cannot be resolved.
[[nodiscard]] platform::base::Expected<void, MissingRenderTargetInfoError> update_cameras(
    const CameraUpdateChanges& changes, std::optional<kelvra_ecs::Entity> primary_window,
    CameraUpdateWindowQuery& windows, const kelvra_asset::Assets<kelvra_image::Image>& images,
    const texture::manual_texture_view::ManualTextureViews& texture_views, CameraUpdateQuery& cameras);

// The system; a failure goes to the world's `DefaultErrorHandler` (the panic handler without one)
// as an error of this system.
void camera_system(
    kelvra_ecs::MessageReader<kelvra_window::event::WindowResized> resized,
    kelvra_ecs::MessageReader<kelvra_window::event::WindowCreated> created,
    kelvra_ecs::MessageReader<kelvra_window::event::WindowScaleFactorChanged> scale_factor_changed,
    kelvra_ecs::MessageReader<kelvra_asset::AssetEvent<kelvra_image::Image>> image_events,
    CameraUpdatePrimaryWindowQuery primary_window, CameraUpdateWindowQuery windows,
    kelvra_ecs::Res<kelvra_asset::Assets<kelvra_image::Image>> images,
    kelvra_ecs::Res<texture::manual_texture_view::ManualTextureViews> texture_views,
    CameraUpdateQuery cameras, kelvra_ecs::SystemChangeTick tick,
    std::optional<kelvra_ecs::Res<kelvra_ecs::DefaultErrorHandler>> error_handler);

}  // namespace kelvra_render::camera
