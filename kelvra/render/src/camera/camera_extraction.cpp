/*
 * Copies the main world's cameras onto their render-world twins, as the components that rendering
 * works from. A camera that is inactive, lacks a needed part, or has an unusable target size or
 * transform gets its twin stripped of those components, while a bad optional setting is only
 * dropped or replaced by a default. The local state remembers which cameras were already named in
 * the log, so a lasting problem does not fill it frame after frame. After the main loop, twins
 * that still hold visibility lists but were not met in this run are stripped too.
 */
#include "kelvra_render/camera/camera_extraction.hpp"

#include "kelvra_render/left_out.hpp"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include <platform/log/log.hpp>

namespace kelvra_render::camera {

namespace camera_extraction {
constexpr std::string_view LOG_TARGET = "kelvra_render::camera";

// 2^(-9.7) / 1.2 in single precision: the exposure of a camera without `Exposure`.
const float DEFAULT_CAMERA_EXPOSURE = kelvra_camera::camera::Exposure{}.exposure();

// Mirrors an optional camera setting onto the twin: a copy while the camera has it, gone after.
template <class T>
void copy_or_remove(kelvra_ecs::EntityCommands& twin, const T* value) {
  if (value != nullptr) {
    twin.insert(*value);
  } else {
    // The twin lives on from frame to frame, so without this removal a setting taken off the
    // camera would stay in force on the twin.
    twin.remove<T>();
  }
}

// Names the camera once for each new set of what it lacks (a bit for each of `CAMERA_NEEDS`);
// forgets it once whole. Answers whether it lacks anything.
bool left_out_for_missing(kelvra_ecs::Entity camera, std::uint8_t missing,
                          kelvra_ecs::EntityHashMap<std::uint8_t>& left_out) {
  if (missing == 0) [[likely]] {
    // The map is empty as long as no camera lacks anything, and the test then spares a lookup for
    // each camera.
    if (!left_out.empty()) left_out.erase(camera);
    return false;
  }
  // `try_emplace` leaves an existing entry alone, so `inserted` and the stored mask together tell
  // a new camera, an unchanged one and a changed one apart.
  auto [at, inserted] = left_out.try_emplace(camera, missing);
  if (!inserted && at->second == missing) return true;
  // A changed mask is stored and logged again: a camera named for mask 3 that then gets one part
  // and drops to mask 1 is named a second time, with one name instead of two.
  at->second = missing;
  std::string names;
  for (std::size_t i = 0; i < CAMERA_NEEDS.size(); ++i) {
    // Bit i selects name i, so a mask of 5 (binary 101) joins names 0 and 2.
    if ((missing & (1U << i)) == 0) continue;
    if (!names.empty()) names += ", ";
    names += CAMERA_NEEDS[i];
  }
  platform::log::warn(LOG_TARGET, "Camera {} has no {} and is left out of the frame", camera, names);
  return true;
}

// Whether every element of the world transform is finite. x * 0 is 0 for a finite x and NaN
// otherwise, so the sum of the twelve products tells it in one comparison.
inline bool finite(const kelvra_transform::GlobalTransform& transform) noexcept {
  const vecmath::Affine3A& a = transform.affine();
  const auto zero = [](const vecmath::Vec3A& v) { return v.x * 0.0F + v.y * 0.0F + v.z * 0.0F; };
  // NaN plus anything is NaN, so one bad element is enough to fail the comparison, while the -0.0
  // that a negative element gives still equals 0. This relies on IEEE arithmetic: a compiler mode
  // that assumes finite math could fold the test to true.
  return zero(a.matrix3.x_axis) + zero(a.matrix3.y_axis) + zero(a.matrix3.z_axis) + zero(a.translation) == 0.0F;
}

// The camera's transform is left out while bad, named once (kept out of the extraction loop, which
// only tests `finite` and whether any camera is named).
[[gnu::noinline]] bool transform_left_out(const kelvra_transform::GlobalTransform& transform,
                                          kelvra_ecs::Entity camera, kelvra_ecs::EntityHashSet& named) {
  const vecmath::Affine3A& a = transform.affine();
  // Stays empty for a finite transform, which also gets here while `named` is not empty.
  // Translation is tested first, so it is the field named when both parts are bad.
  std::string_view field;
  if (!a.translation.is_finite()) {
    field = "translation";
  } else if (!(a.matrix3.x_axis.is_finite() && a.matrix3.y_axis.is_finite() && a.matrix3.z_axis.is_finite())) {
    field = "matrix3";
  }
  return left_out_field(field, camera, named, LOG_TARGET, "GlobalTransform", "camera");
}

// Whether the GPU viewport takes the depth range: finite and 0 <= start <= end <= 1 (a NaN fails
// every comparison).
bool usable_depth(const platform::base::Range<float>& depth) noexcept {
  // Equal ends pass, so 0.5..0.5 is usable, while 0.8..0.2 fails the middle comparison.
  return 0.0F <= depth.start && depth.start <= depth.end && depth.end <= 1.0F;
}
}  // namespace camera_extraction

// Gives the name of the first non-finite field in table order, or an empty view when all are
// finite. The names are string literals, so the returned view outlives the local table. A field
// added to the grading has to be added to the table as well, or it goes unchecked.
std::string_view non_finite_field(const view::ColorGrading& grading) noexcept {
  const view::ColorGradingGlobal& g = grading.global;
  const view::ColorGradingSection& s = grading.shadows;
  const view::ColorGradingSection& m = grading.midtones;
  const view::ColorGradingSection& h = grading.highlights;
  const std::pair<std::string_view, float> fields[] = {
      {"global.exposure", g.exposure},           {"global.temperature", g.temperature},
      {"global.tint", g.tint},                   {"global.hue", g.hue},
      {"global.post_saturation", g.post_saturation},
      {"global.midtones_range.start", g.midtones_range.start},
      {"global.midtones_range.end", g.midtones_range.end},
      {"shadows.saturation", s.saturation},       {"shadows.contrast", s.contrast},
      {"shadows.gamma", s.gamma},                 {"shadows.gain", s.gain},
      {"shadows.lift", s.lift},                   {"midtones.saturation", m.saturation},
      {"midtones.contrast", m.contrast},          {"midtones.gamma", m.gamma},
      {"midtones.gain", m.gain},                  {"midtones.lift", m.lift},
      {"highlights.saturation", h.saturation},    {"highlights.contrast", h.contrast},
      {"highlights.gamma", h.gamma},              {"highlights.gain", h.gain},
      {"highlights.lift", h.lift},
  };
  bool bad = false;
  // Gathers all the results with no early exit, which keeps the usual finite case simple; the
  // second pass, which finds the name, runs only after something bad was seen.
  for (const auto& field : fields) bad |= non_finite(field.second);
  if (!bad) [[likely]] return {};
  for (const auto& field : fields) {
    if (non_finite(field.second)) return field.first;
  }
  return {};
}

void extract_cameras(
    kelvra_ecs::Commands commands, Extract<ExtractCamerasQuery> cameras,
    Extract<ExtractPrimaryWindowQuery> primary_window,
    std::optional<kelvra_ecs::Res<batching::GpuPreprocessingSupport>> gpu_preprocessing_support,
    Extract<view::visibility::RenderEntityMapper> mapper, ExtractCamerasPreviousListsQuery previous_lists,
    kelvra_ecs::Local<CameraExtractionState> state,
    std::optional<kelvra_ecs::Res<renderer::RenderDevice>> device) {
  using kelvra_camera::projection::Projection;
  using kelvra_camera::visibility::RenderLayers;
  // Only the first window the query gives is used. With none, `primary` stays empty and is handed
  // to `to_normalized` that way.
  std::optional<kelvra_ecs::Entity> primary;
  for (const kelvra_ecs::Entity entity : primary_window->iter()) {
    primary = entity;
    break;
  }
  // A missing support resource counts as no culling support, and then each extracted camera gets
  // `NoIndirectDrawing`.
  const bool no_indirect_drawing_for_all =
      !gpu_preprocessing_support || !(*gpu_preprocessing_support)->is_culling_supported();
  // Without a device there is no known limit, so the largest 32-bit value lets any target size
  // through.
  const std::uint32_t largest_target =
      device ? (*device)->limits().max_texture_dimension_2d : std::numeric_limits<std::uint32_t>::max();

  kelvra_ecs::EntityHashSet& extracted_twins = state->extracted;
  // Left over from the previous run, an entry would make a twin whose camera is gone look as if it
  // had been met, and the last loop would not strip it.
  extracted_twins.clear();
  CameraSettingsLeftOut* const left_out = &state->settings_left_out;
  for (auto&& [main_entity, render_entity, camera, render_graph, transform, visible_entities, frustum, hdr,
               color_grading, exposure, temporal_jitter, mip_bias, render_layers, projection,
               no_indirect_drawing, msaa] : cameras->iter()) {
    kelvra_ecs::EntityCommands twin = commands.entity(render_entity.id());
    // The last loop skips the twins recorded here, so a check below that drops the camera has to
    // strip the twin itself.
    extracted_twins.insert(render_entity.id());
    if (!camera.is_active) {
      twin.remove<ExtractedCameraComponents>();
      continue;
    }
    const std::optional<kelvra_camera::camera::RenderTargetInfo>& info = camera.computed.target_info;
    if (!info) continue;
    // Bit i here must stand for name i of `CAMERA_NEEDS`, so the two change together. A camera
    // without projection and frustum gives 1 | 4 = 5. Past this check these six pointers are not
    // null, which the later dereferences of `transform`, `visible_entities`, `frustum` and
    // `render_graph` depend on. The byte has room for two more needs.
    const auto missing = static_cast<std::uint8_t>(
        (projection == nullptr ? 1U : 0U) | (transform == nullptr ? 2U : 0U) | (frustum == nullptr ? 4U : 0U) |
        (visible_entities == nullptr ? 8U : 0U) | (render_graph == nullptr ? 16U : 0U) |
        (msaa == nullptr ? 32U : 0U));
    if (camera_extraction::left_out_for_missing(main_entity, missing, state->named)) {
      twin.remove<ExtractedCameraComponents>();
      continue;
    }
    const vecmath::UVec2 target_size = info->physical_size;
    // Without a viewport the view covers the whole target, starting at (0, 0).
    vecmath::UVec2 origin{0, 0};
    vecmath::UVec2 size = target_size;
    if (camera.viewport) {
      origin = camera.viewport->physical_position;
      size = camera.viewport->physical_size;
    }
    // A target with a zero side is dropped without a log line, unlike the oversized one below.
    if (target_size.x == 0 || target_size.y == 0) {
      twin.remove<ExtractedCameraComponents>();
      continue;
    }
    // The view's textures are made at the target's size: past the device's largest 2D texture
    // every one of them would be refused, and every pass that draws the view with them.
    if (target_size.x > largest_target || target_size.y > largest_target) [[unlikely]] {
      (void)name_left_out_field(
          main_entity, state->settings_left_out.target_size, camera_extraction::LOG_TARGET, "Camera",
          "target", "camera",
          fmt::format("is {}x{} pixels, past the device's largest 2D texture dimension ({}),", target_size.x,
                      target_size.y, largest_target));
      twin.remove<ExtractedCameraComponents>();
      continue;
    }
    // A camera whose target fits again is forgotten, so it is named anew if it grows too large
    // later.
    if (!state->settings_left_out.target_size.empty())
      state->settings_left_out.target_size.erase(main_entity);
    // A view cannot be made from a NaN or infinite world transform: the camera is left out.
    if ((!camera_extraction::finite(*transform) || !left_out->transform.empty()) &&
        camera_extraction::transform_left_out(*transform, main_entity, left_out->transform)) [[unlikely]] {
      twin.remove<ExtractedCameraComponents>();
      continue;
    }

    // Settings the GPU work cannot use are left out, each named once.
    if (exposure != nullptr &&
        left_out_field(non_finite(exposure->exposure_value) ? "exposure_value" : "", main_entity, left_out->exposure,
                       camera_extraction::LOG_TARGET, "Exposure", "camera")) {
      // Clearing the pointer leaves the component itself untouched and sends the code below down
      // the path of a camera without the setting, here to the default exposure.
      exposure = nullptr;
    }
    if (color_grading != nullptr && left_out_field(non_finite_field(*color_grading), main_entity,
                                                   left_out->color_grading, camera_extraction::LOG_TARGET,
                                                   "ColorGrading", "camera")) {
      color_grading = nullptr;
    }
    // Works on a copy, so a bad depth range can be replaced by the full 0..1 while the viewport's
    // position and size, and the camera's own value, stay as they are.
    std::optional<kelvra_camera::camera::Viewport> viewport = camera.viewport;
    if (viewport && left_out_field(camera_extraction::usable_depth(viewport->depth) ? "" : "depth", main_entity,
                                   left_out->viewport_depth, camera_extraction::LOG_TARGET, "Viewport", "camera",
                                   "is not a depth range within 0 <= start <= end <= 1")) {
      viewport->depth = platform::base::Range<float>{0.0F, 1.0F};
    }
    if (temporal_jitter != nullptr &&
        left_out_field(non_finite(temporal_jitter->offset.x) || non_finite(temporal_jitter->offset.y) ? "offset" : "",
                       main_entity, left_out->temporal_jitter, camera_extraction::LOG_TARGET, "TemporalJitter",
                       "camera")) {
      temporal_jitter = nullptr;
    }
    kelvra_camera::clear_color::ClearColorConfig clear_color = camera.clear_color;
    if (const auto* custom = std::get_if<kelvra_camera::clear_color::ClearColorConfig::Custom>(&clear_color)) {
      // The check is on the linear channels, so a color that becomes infinite or NaN only through
      // the conversion is caught as well.
      const kelvra_color::LinearRgba c = custom->field0.to_linear();
      const bool bad = non_finite(c.red) || non_finite(c.green) || non_finite(c.blue) || non_finite(c.alpha);
      if (left_out_field(bad ? "clear_color" : "", main_entity, left_out->clear_color, camera_extraction::LOG_TARGET,
                         "Camera", "camera")) {
        // `custom` points into `clear_color`, so this assignment ends the life of what it points
        // to; it must not be read after this.
        clear_color = kelvra_camera::clear_color::ClearColorConfig::Default{};
      }
    }
    if (mip_bias != nullptr && left_out_field(non_finite(mip_bias->field0) ? "0" : "", main_entity,
                                              left_out->mip_bias, camera_extraction::LOG_TARGET, "MipBias", "camera")) {
      mip_bias = nullptr;
    }

    ExtractedCamera extracted{
        .target = camera.target.to_normalized(primary),
        .viewport_pixel_size = size,
        .target_pixel_size = target_size,
        .viewport = viewport,
        .render_graph = render_graph->label(),
        .order = static_cast<std::int64_t>(camera.order),
        .output_mode = camera.output_mode,
        .msaa_writeback = camera.msaa_writeback,
        .clear_color = clear_color,
        .target_camera_index = 0,
        .exposure = exposure != nullptr ? exposure->exposure() : camera_extraction::DEFAULT_CAMERA_EXPOSURE,
        .hdr = hdr,
    };
    view::ExtractedView extracted_view;
    extracted_view.clip_from_view = camera.computed.clip_from_view;
    extracted_view.clip_from_world = std::nullopt;
    extracted_view.world_from_view = *transform;
    extracted_view.hdr = hdr;
    // Packed as x, y, width, height, not as two corners: origin (100, 50) with size 800x600 gives
    // (100, 50, 800, 600).
    extracted_view.viewport = vecmath::UVec4{origin.x, origin.y, size.x, size.y};
    extracted_view.color_grading = color_grading != nullptr ? *color_grading : view::ColorGrading{};
    // The view is identified by the main-world camera rather than its twin, with a placeholder as
    // the auxiliary entity and subview 0.
    extracted_view.retained_view_entity =
        view::RetainedViewEntity{sync_world::MainEntity{main_entity}, kelvra_ecs::PLACEHOLDER, 0};

    view::visibility::RenderVisibleEntities lists;
    // Moves the previous run's lists out of the twin to refill them, so their storage can be used
    // again. Change detection is bypassed because the move itself is not a change worth reporting.
    // Nothing may leave the loop body between here and the insert below, or the twin would be left
    // with moved-from lists. A twin without lists starts with empty ones.
    if (auto previous = previous_lists.get(render_entity.id())) {
      lists = std::move(std::get<1>(*previous).bypass_change_detection());
    }
    view::visibility::fill_render_visible_entities(*visible_entities, mapper.get(), lists);
    twin.insert(std::tuple{std::move(extracted), std::move(extracted_view), std::move(lists), *frustum});

    camera_extraction::copy_or_remove(twin, temporal_jitter);
    camera_extraction::copy_or_remove(twin, mip_bias);
    camera_extraction::copy_or_remove(twin, render_layers);
    // A projection the camera's update did not take (not usable: a NaN or infinite matrix, near or
    // far) is not copied: the twin keeps the one the camera still draws with.
    if (projection == nullptr || projection->is_usable()) {
      camera_extraction::copy_or_remove(twin, projection);
    }
    // The marker is set for the camera's own wish or for lack of support; the other branch takes
    // off one left from an earlier frame.
    if (no_indirect_drawing || no_indirect_drawing_for_all) {
      twin.insert(view::NoIndirectDrawing{});
    } else {
      twin.remove<view::NoIndirectDrawing>();
    }
  }
  // Twins that hold lists but were not met above belong to cameras the query no longer gives.
  // Without this pass they would keep the components of their last extraction.
  for (auto&& [twin, lists] : previous_lists.iter()) {
    if (!extracted_twins.contains(twin)) commands.entity(twin).remove<ExtractedCameraComponents>();
  }
}

}  // namespace kelvra_render::camera
