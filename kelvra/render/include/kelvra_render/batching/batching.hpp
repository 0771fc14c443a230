#pragma once

// What both batching paths share, module kelvra_render::batching.
//
// - `BatchMeta<CompareData>`: what must be equal for two consecutive sorted items to share one
//   draw: the pipeline, the draw function, the dynamic uniform offset of their instance data and
//   the provider's compare data.
// - The batch-data provider concepts. A provider F (the mesh pipeline, or a test's own) tells the
//   batching systems, through its system parameter `F::Param`, each entity's per-instance record
//   (`F::BufferData`) or its index in the input buffer, and the data (`F::CompareData`) that
//   decides whether two sorted items may be merged. An absent result means the provider does not
//   draw the entity; absent compare data means the entity is never merged with another.
//   - `GetBatchData`: `get_batch_data` (sorted phases, CPU path);
//   - `GetFullBatchData`: also `get_binned_batch_data` (binned phases, CPU path),
//     `get_index_and_compare_data` (sorted phases, GPU path) and `get_binned_index` (binned
//     phases, GPU path).

#include "kelvra_render/main_entity.hpp"
#include "kelvra_render/render_phase/phase_item.hpp"
#include "kelvra_render/render_phase/render_bin.hpp"
#include "kelvra_render/render_resource/pipeline_id.hpp"

#include <concepts>
#include <cstdint>
#include <optional>
#include <utility>
#include <variant>

namespace kelvra_render::batching {

using render_phase::DrawFunctionId;
using render_phase::DrawnEntity;
using render_phase::ExtraIndex;
using render_phase::InputUniformIndex;

// The dynamic uniform offset an extra index carries; none unless it is a `UniformOffset`.
[[nodiscard]] constexpr std::optional<std::uint32_t> dynamic_offset_of(
    const ExtraIndex& extra_index) noexcept {
  if (const auto* offset = std::get_if<ExtraIndex::UniformOffset>(&extra_index.value)) return offset->offset;
  return std::nullopt;
}

// Marks a sorted item the batch-data provider does not know as drawing nothing: an empty batch
// range at its start and no extra index. The range it was queued with (0..1) would draw instance
// data that belongs to another entity.
template <class P>
void leave_undrawn(P& item) {
  auto& range = item.batch_range();
  range.end = range.start;
  item.extra_index_mut() = ExtraIndex::none();
}

template <class CompareData>
struct BatchMeta {
  render_resource::CachedRenderPipelineId pipeline_id;
  DrawFunctionId draw_function_id = 0;
  std::optional<std::uint32_t> dynamic_offset;
  CompareData compare_data;

  // The meta of a sorted item, with its dynamic offset taken from its extra index.
  template <render_phase::CachedRenderPipelinePhaseItem P>
  [[nodiscard]] static BatchMeta of(const P& item, CompareData compare_data) {
    return BatchMeta{item.cached_pipeline(), item.draw_function(), dynamic_offset_of(item.extra_index()),
                     std::move(compare_data)};
  }

  friend bool operator==(const BatchMeta&, const BatchMeta&) = default;
};

template <class F>
concept GetBatchData = std::equality_comparable<typename F::CompareData> &&
    std::copy_constructible<typename F::BufferData> &&
    requires(const typename F::Param& param, DrawnEntity entity) {
  {
    F::get_batch_data(param, entity)
    }
    -> std::same_as<std::optional<std::pair<typename F::BufferData, std::optional<typename F::CompareData>>>>;
};

template <class F>
concept GetFullBatchData = GetBatchData<F> && requires(const typename F::Param& param, MainEntity entity) {
  { F::get_binned_batch_data(param, entity) } -> std::same_as<std::optional<typename F::BufferData>>;
  {
    F::get_index_and_compare_data(param, entity)
    } -> std::same_as<std::optional<std::pair<InputUniformIndex, std::optional<typename F::CompareData>>>>;
  { F::get_binned_index(param, entity) } -> std::same_as<std::optional<InputUniformIndex>>;
};

}  // namespace kelvra_render::batching
