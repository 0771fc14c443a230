#include "kelvra_render/camera/camera_extraction.hpp"

#include <cstddef>
#include <optional>
#include <string>

#include <fmt/format.h>

#include <platform/log/log.hpp>

namespace kelvra_render::camera {

namespace camera_extraction {
// 2^(-9.7) / 1.2 in single precision: the exposure of a camera without `Exposure`.
const float DEFAULT_CAMERA_EXPOSURE = kelvra_camera::camera::Exposure{}.exposure();

// Mirrors an optional camera setting onto the twin: a copy while the camera has it, gone after.
template <class T>
void copy_or_remove(kelvra_ecs::EntityCommands& twin, const T* value) {
  if (value != nullptr) {
    twin.insert(*value);
  } else {
    twin.remove<T>();
  }
}

// Names the camera once for each new set of what it lacks (a bit for each of `CAMERA_NEEDS`);
// forgets it once whole. Answers whether it lacks anything.
bool left_out_for_missing(kelvra_ecs::Entity camera, std::uint8_t missing,
                          kelvra_ecs::EntityHashMap<std::uint8_t>& left_out) {
  if (missing == 0) [[likely]] {
    if (!left_out.empty()) left_out.erase(camera);
    return false;
  }
  auto [at, inserted] = left_out.try_emplace(camera, missing);
  if (!inserted && at->second == missing) return true;
  at->second = missing;
  std::string names;
  for (std::size_t i = 0; i < CAMERA_NEEDS.size(); ++i) {
    if ((missing & (1U << i)) == 0) continue;
    if (!names.empty()) names += ", ";
    names += CAMERA_NEEDS[i];
  }
  platform::log::warn("kelvra_render::camera", "Camera {} has no {} and is left out of the frame", camera, names);
  return true;
}
}  // namespace camera_extraction

void extract_cameras(
    kelvra_ecs::Commands commands, Extract<ExtractCamerasQuery> cameras,
    Extract<ExtractPrimaryWindowQuery> primary_window,
    std::optional<kelvra_ecs::Res<batching::GpuPreprocessingSupport>> gpu_preprocessing_support,
    Extract<view::visibility::RenderEntityMapper> mapper, ExtractCamerasPreviousListsQuery previous_lists,
    kelvra_ecs::Local<CameraExtractionState> state) {
  using kelvra_camera::projection::Projection;
  using kelvra_camera::visibility::RenderLayers;
  std::optional<kelvra_ecs::Entity> primary;
  for (const kelvra_ecs::Entity entity : primary_window->iter()) {
    primary = entity;
    break;
  }
  const bool no_indirect_drawing_for_all =
      !gpu_preprocessing_support || !(*gpu_preprocessing_support)->is_culling_supported();

  kelvra_ecs::EntityHashSet& extracted = state->extracted;
  extracted.clear();
  for (auto&& [main_entity, render_entity, camera, render_graph, transform, visible_entities, frustum, hdr,
               color_grading, exposure, temporal_jitter, mip_bias, render_layers, projection,
               no_indirect_drawing, msaa] : cameras->iter()) {
    kelvra_ecs::EntityCommands twin = commands.entity(render_entity.id());
    extracted.insert(render_entity.id());
    if (!camera.is_active) {
      twin.remove<ExtractedCameraComponents>();
      continue;
    }
    const std::optional<kelvra_camera::camera::RenderTargetInfo>& info = camera.computed.target_info;
    if (!info) continue;
    const auto missing = static_cast<std::uint8_t>(
        (projection == nullptr ? 1U : 0U) | (transform == nullptr ? 2U : 0U) | (frustum == nullptr ? 4U : 0U) |
        (visible_entities == nullptr ? 8U : 0U) | (render_graph == nullptr ? 16U : 0U) |
        (msaa == nullptr ? 32U : 0U));
    if (camera_extraction::left_out_for_missing(main_entity, missing, state->named)) {
      twin.remove<ExtractedCameraComponents>();
      continue;
    }
    const vecmath::UVec2 target_size = info->physical_size;
    vecmath::UVec2 origin{0, 0};
    vecmath::UVec2 size = target_size;
    if (camera.viewport) {
      origin = camera.viewport->physical_position;
      size = camera.viewport->physical_size;
    }
    if (target_size.x == 0 || target_size.y == 0) {
      twin.remove<ExtractedCameraComponents>();
      continue;
    }

    ExtractedCamera extracted{
        .target = camera.target.to_normalized(primary),
        .viewport_pixel_size = size,
        .target_pixel_size = target_size,
        .viewport = camera.viewport,
        .render_graph = render_graph->label(),
        .order = static_cast<std::int64_t>(camera.order),
        .output_mode = camera.output_mode,
        .msaa_writeback = camera.msaa_writeback,
        .clear_color = camera.clear_color,
        .target_camera_index = 0,
        .exposure = exposure != nullptr ? exposure->exposure() : camera_extraction::DEFAULT_CAMERA_EXPOSURE,
        .hdr = hdr,
    };
    view::ExtractedView extracted_view;
    extracted_view.clip_from_view = camera.computed.clip_from_view;
    extracted_view.clip_from_world = std::nullopt;
    extracted_view.world_from_view = *transform;
    extracted_view.hdr = hdr;
    extracted_view.viewport = vecmath::UVec4{origin.x, origin.y, size.x, size.y};
    extracted_view.color_grading = color_grading != nullptr ? *color_grading : view::ColorGrading{};
    extracted_view.retained_view_entity =
        view::RetainedViewEntity{sync_world::MainEntity{main_entity}, kelvra_ecs::PLACEHOLDER, 0};

    view::visibility::RenderVisibleEntities lists;
    if (auto previous = previous_lists.get(render_entity.id())) {
      lists = std::move(std::get<1>(*previous).bypass_change_detection());
    }
    view::visibility::fill_render_visible_entities(*visible_entities, mapper.get(), lists);
    twin.insert(std::tuple{std::move(extracted), std::move(extracted_view), std::move(lists), *frustum});

    camera_extraction::copy_or_remove(twin, temporal_jitter);
    camera_extraction::copy_or_remove(twin, mip_bias);
    camera_extraction::copy_or_remove(twin, render_layers);
    camera_extraction::copy_or_remove(twin, projection);
    if (no_indirect_drawing || no_indirect_drawing_for_all) {
      twin.insert(view::NoIndirectDrawing{});
    } else {
      twin.remove<view::NoIndirectDrawing>();
    }
  }
  for (auto&& [twin, lists] : previous_lists.iter()) {
    if (!extracted.contains(twin)) commands.entity(twin).remove<ExtractedCameraComponents>();
  }
}

}  // namespace kelvra_render::camera
