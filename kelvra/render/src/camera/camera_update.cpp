/*
 * Keeps each camera's computed target info and clip matrix in step with its render target,
 * viewport, projection and sub view. camera_system turns window and image messages into sets of
 * changed ids and hands them to update_cameras, which skips cameras whose inputs are unchanged.
 * For the others it resolves the target, adjusts the viewport, updates the projection with the
 * logical size and stores the resulting matrix if it is finite. The viewport size and sub view
 * seen last are remembered in the camera, and the next run compares against them. A target that
 * cannot be resolved ends the run with an error, which camera_system passes to the error handler.
 */
#include "kelvra_render/camera/camera_update.hpp"

#include "kelvra_render/left_out.hpp"

#include <kelvra_image/image.hpp>
#include <platform/base/never_destroyed.hpp>
#include <platform/log/log.hpp>

#include <bit>
#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace kelvra_render::camera {

using kelvra_camera::camera::Camera;
using kelvra_camera::camera::Viewport;
using kelvra_camera::projection::Projection;

namespace {

constexpr std::string_view LOG_TARGET = "kelvra_render::camera";

bool finite(const vecmath::Mat4& m) noexcept {
  return m.x_axis.is_finite() && m.y_axis.is_finite() && m.z_axis.is_finite() && m.w_axis.is_finite();
}

// What is wrong with the sub view when the projection's matrix is fine but the sub view's is not.
std::pair<std::string_view, std::string_view> sub_view_fault(const kelvra_camera::camera::SubCameraView& sub) {
  if (non_finite(sub.offset.x) || non_finite(sub.offset.y)) return {"offset", NON_FINITE_FAULT};
  if (sub.full_size.x == 0 || sub.full_size.y == 0) return {"full_size", "is zero"};
  if (sub.size.x == 0 || sub.size.y == 0) return {"size", "is zero"};
  return {"offset", "gives a NaN or infinite projection"};
}

// Whether the sub view is the one the camera was last computed with, bit for bit: a NaN offset
// is then the same as itself, so a bad sub view is recomputed (and named) once, not every frame.
bool same_sub_view(const std::optional<kelvra_camera::camera::SubCameraView>& a,
                   const std::optional<kelvra_camera::camera::SubCameraView>& b) noexcept {
  // Two absent sub views are equal; an absent and a present one differ.
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  return a->full_size == b->full_size && a->size == b->size &&
         std::bit_cast<std::uint32_t>(a->offset.x) == std::bit_cast<std::uint32_t>(b->offset.x) &&
         std::bit_cast<std::uint32_t>(a->offset.y) == std::bit_cast<std::uint32_t>(b->offset.y);
}

}  // namespace

// Names the first field, in the order listed, whose value is not finite: with a good fov and a NaN
// aspect_ratio the result is "PerspectiveProjection::aspect_ratio". When no listed field is at
// fault, the perspective case falls back to the type's name and the orthographic case to
// scaling_mode, which is not checked here.
std::string non_finite_projection_field(const Projection& projection) {
  return std::visit(
      [](const auto& variant) -> std::string {
        using V = std::remove_cvref_t<decltype(variant)>;
        const auto& p = variant.field0;
        if constexpr (std::is_same_v<V, Projection::Perspective>) {
          for (const auto& [name, value] : {std::pair<const char*, float>{"fov", p.fov}, {"aspect_ratio", p.aspect_ratio},
                                            {"near", p.near}, {"far", p.far}}) {
            if (non_finite(value)) return std::string("PerspectiveProjection::") + name;
          }
          return "PerspectiveProjection";
        } else if constexpr (std::is_same_v<V, Projection::Orthographic>) {
          // Both components of viewport_origin are checked under the same name, so the message
          // does not tell x from y.
          for (const auto& [name, value] :
               {std::pair<const char*, float>{"near", p.near}, {"far", p.far}, {"viewport_origin", p.viewport_origin.x},
                {"viewport_origin", p.viewport_origin.y}, {"scale", p.scale}}) {
            if (non_finite(value)) return std::string("OrthographicProjection::") + name;
          }
          return "OrthographicProjection::scaling_mode";
        } else {
          return "Projection";
        }
      },
      static_cast<const Projection::variant&>(projection));
}

platform::base::Expected<void, MissingRenderTargetInfoError> update_cameras(
    const CameraUpdateChanges& changes, std::optional<kelvra_ecs::Entity> primary_window,
    CameraUpdateWindowQuery& windows, const kelvra_asset::Assets<kelvra_image::Image>& images,
    const texture::manual_texture_view::ManualTextureViews& texture_views, CameraUpdateQuery& cameras) {
  // An empty image set for the rescaling check below, where an image target must not count as
  // changed.
  static const platform::base::NeverDestroyed<ChangedImages> NO_IMAGES;
  for (auto&& [entity, camera, projection] : cameras.iter()) {
    const Camera& current = camera.get();
    std::optional<vecmath::UVec2> viewport_size;
    // The size is taken before any clamping or rescaling, so it can be compared with the one
    // remembered from the last run.
    if (current.viewport) viewport_size = current.viewport->physical_size;
    const std::optional<NormalizedRenderTarget> target = current.target.to_normalized(primary_window);

    // A camera without a target is never resolved, but its remembered viewport size and sub view
    // are still brought up to date at the end of the loop.
    if (target && (is_changed(*target, changes.windows, changes.images) || camera.is_added() ||
                   projection.is_changed() || current.computed.old_viewport_size != viewport_size ||
                   !same_sub_view(current.computed.old_sub_camera_view, current.sub_camera_view))) {
      RenderTargetInfoResult resolved =
          get_render_target_info(*target, windows.iter(), images, texture_views);
      // The first failure ends the whole run: cameras already visited keep their new values, and
      // the rest wait for a later run.
      if (!resolved) return platform::base::Unexpected(std::move(resolved).error());
      const RenderTargetInfo info = *resolved;

      // From here on the camera is written, so it counts as changed whatever the values.
      Camera& written = camera.get_mut();
      // A viewport is given in physical pixels, so a new scale factor has to scale it too: going
      // from 1.0 to 2.0 gives a factor of 2. This needs the previous target info, so it must come
      // before target_info is overwritten, and a camera computed for the first time skips it.
      if (is_changed(*target, changes.scale_factor_windows, NO_IMAGES.get()) && written.computed.target_info) {
        const float factor = info.scale_factor / written.computed.target_info->scale_factor;
        if (written.viewport) {
          written.viewport = written.viewport->rescaled(factor);
          // Taking the rescaled size here keeps the rescaling itself from looking like a viewport
          // change on the next run.
          viewport_size = written.viewport->physical_size;
        }
      }
      // Clamping comes after rescaling, so that the limit is applied to the viewport in the
      // target's new pixels.
      if (written.viewport) written.viewport->clamp_to_target_size(info.physical_size);
      written.computed.target_info = info;

      // The projection works in logical units: 1920 physical pixels at a scale factor of 2 give a
      // width of 960. Without a viewport the whole target is used.
      const vecmath::UVec2 drawn = written.viewport ? written.viewport->physical_size : info.physical_size;
      const float width = static_cast<float>(drawn.x) / info.scale_factor;
      const float height = static_cast<float>(drawn.y) / info.scale_factor;
      // A scale factor that is not a positive number (an image target's may be anything) gives no
      // size to update the projection to.
      if (!(width > 0.0F && height > 0.0F && width <= std::numeric_limits<float>::max() &&
            height <= std::numeric_limits<float>::max()) &&
          drawn.x != 0 && drawn.y != 0) [[unlikely]] {
        platform::log::warn(LOG_TARGET,
                            "The render target's scale factor {} of camera {} is not a positive number; the camera "
                            "keeps its last projection",
                            info.scale_factor, entity);
      } else if (width != 0.0F && height != 0.0F) {
        Projection& updated = projection.get_mut();
        updated.update(width, height);
        const vecmath::Mat4 own = updated.get_clip_from_view();
        // Only the stored clip_from_view keeps its last value; the projection component has
        // already taken the new size.
        if (!finite(own) || !updated.is_usable()) [[unlikely]] {
          platform::log::warn(LOG_TARGET,
                              "{} of camera {} has a NaN or infinite value; the camera keeps its last projection",
                              non_finite_projection_field(updated), entity);
        } else if (!written.sub_camera_view) {
          written.computed.clip_from_view = own;
        } else {
          // The full matrix was checked first, so a failure here can be blamed on the sub view,
          // and the full matrix serves as the fallback.
          const vecmath::Mat4 sub = updated.get_clip_from_view_for_sub(*written.sub_camera_view);
          if (finite(sub)) [[likely]] {
            written.computed.clip_from_view = sub;
          } else {
            const auto [field, fault] = sub_view_fault(*written.sub_camera_view);
            platform::log::warn(LOG_TARGET, "SubCameraView::{} of camera {} {} and is left out of the frame", field,
                                entity, fault);
            written.computed.clip_from_view = own;
          }
        }
      }
    }

    // Compared before writing, because get_mut marks the camera as changed. An unconditional write
    // would flag every camera on every run.
    if (camera.get().computed.old_viewport_size != viewport_size) {
      camera.get_mut().computed.old_viewport_size = viewport_size;
    }
    if (!same_sub_view(camera.get().computed.old_sub_camera_view, camera.get().sub_camera_view)) {
      Camera& written = camera.get_mut();
      written.computed.old_sub_camera_view = written.sub_camera_view;
    }
  }
  return {};
}

void camera_system(
    kelvra_ecs::MessageReader<kelvra_window::event::WindowResized> resized,
    kelvra_ecs::MessageReader<kelvra_window::event::WindowCreated> created,
    kelvra_ecs::MessageReader<kelvra_window::event::WindowScaleFactorChanged> scale_factor_changed,
    kelvra_ecs::MessageReader<kelvra_asset::AssetEvent<kelvra_image::Image>> image_events,
    CameraUpdatePrimaryWindowQuery primary_window, CameraUpdateWindowQuery windows,
    kelvra_ecs::Res<kelvra_asset::Assets<kelvra_image::Image>> images,
    kelvra_ecs::Res<texture::manual_texture_view::ManualTextureViews> texture_views,
    CameraUpdateQuery cameras, kelvra_ecs::SystemChangeTick tick,
    std::optional<kelvra_ecs::Res<kelvra_ecs::DefaultErrorHandler>> error_handler) {
  // The first entity of the query is taken as the primary window; with none, primary stays empty
  // and to_normalized has to work without it.
  std::optional<kelvra_ecs::Entity> primary;
  for (const kelvra_ecs::Entity entity : primary_window.iter()) {
    primary = entity;
    break;
  }

  CameraUpdateChanges changes;
  for (const auto& message : created.read()) changes.windows.insert(message.window);
  for (const auto& message : resized.read()) changes.windows.insert(message.window);
  for (const auto& message : scale_factor_changed.read()) changes.scale_factor_windows.insert(message.window);
  // A new scale factor must also trigger a recompute, so these windows join the general set. They
  // stay in their own set as well, because only they cause a viewport to be rescaled.
  changes.windows.insert(changes.scale_factor_windows.begin(), changes.scale_factor_windows.end());
  for (const auto& event : image_events.read()) {
    // Other kinds of asset event do not trigger a recompute.
    if (event.kind == kelvra_asset::AssetEventKind::Added ||
        event.kind == kelvra_asset::AssetEventKind::Modified) {
      changes.images.insert(event.id);
    }
  }

  auto updated = update_cameras(changes, primary, windows, *images, *texture_views, cameras);
  if (updated) return;
  // An ErrorHandler from the resource takes precedence over the default one.
  const kelvra_ecs::ErrorHandler handler =
      error_handler ? (*error_handler)->handler : kelvra_ecs::default_error_handler();
  handler(kelvra_ecs::KelvraError(std::move(updated).error()),
          kelvra_ecs::ErrorOrigin::System{kelvra_ecs::DebugName{}, tick.last_run()});
}

}  // namespace kelvra_render::camera
