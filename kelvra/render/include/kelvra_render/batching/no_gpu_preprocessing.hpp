#pragma once

// Batching without GPU preprocessing, module kelvra_render::batching::no_gpu_preprocessing.
//
// Where the GPU does not prepare instances, the CPU pushes every drawn entity's per-instance record
// into the instance buffer `BatchedInstanceBuffer` and lays out the phases' batches from the
// indices the pushes return:
//
// - `batch_and_prepare_binned_render_phase<P, F>`: each batchable bin gets a list of batches
//   (usually one; a bin splits where the records cross into another uniform batch, on devices
//   without storage buffers), stored in the phase's `DynamicUniform` batch lists, one list per
//   bin in bin order; each entity of an unbatchable bin gets its entry in the bin's index set.
// - `batch_and_prepare_sorted_render_phase<P, F>`: each sorted item gets its own record and a
//   batch of one, then consecutive items whose `BatchMeta` compare equal are merged into the batch
//   of the first of them (only where the item type batches automatically).
// - `clear_batched_cpu_instance_buffers<D>` and `write_batched_instance_buffer<D>`: empty the
//   instance buffer of records D at the start of a frame's extraction and upload it once batching
//   is done.
// - `add_cpu_batching_systems<P, F>`: adds P's system in `PrepareResources`, running only while
//   the instance buffer of F's records exists (the mesh pipeline creates it when GPU preprocessing
//   is off).
//
// An entity the provider does not know gets no record. In a batchable bin it is left out of the
// batches; in an unbatchable bin it leaves an empty entry in the index set, so the entities after it
// keep their positions and the drawing skips it; a sorted item gets an empty batch range and draws
// nothing.
//
// The systems visit the views in a fixed order (by retained view entity), so instance indices are
// the same in every run.

#include "kelvra_render/batching/batching.hpp"
#include "kelvra_render/render_app.hpp"
#include "kelvra_render/render_phase/binned_phase.hpp"
#include "kelvra_render/render_phase/sorted_phase.hpp"
#include "kelvra_render/render_resource/gpu_array_buffer.hpp"
#include "kelvra_render/view/retained_view_entity.hpp"

#include <kelvra_app/sub_app.hpp>
#include <kelvra_ecs/change_detection/change_detection.hpp>
#include <kelvra_ecs/system/into_system.hpp>

#include <platform/base/small_vector.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

namespace kelvra_render::batching::no_gpu_preprocessing {

// The per-instance records of one provider's record type for this frame: render-world resource of
// the CPU path. The mesh pipeline makes it, clears it each frame and uploads it once batching is done.
template <platform::buffer_layout::HostShareable BufferData>
class BatchedInstanceBuffer : public render_resource::GpuArrayBuffer<BufferData> {
 public:
  using render_resource::GpuArrayBuffer<BufferData>::GpuArrayBuffer;
};

// What the systems share whatever the item and record types.
namespace detail {

using BatchList = platform::base::SmallVector<render_phase::BinnedRenderPhaseBatch, 1>;

// The extra index of a pushed record: its uniform batch's offset, or none in a storage buffer.
[[nodiscard]] inline ExtraIndex extra_index_of(const render_resource::GpuArrayBufferIndex& index) noexcept {
  return index.dynamic_offset ? ExtraIndex::uniform_offset(*index.dynamic_offset) : ExtraIndex::none();
}

// Adds the record of `entity`, pushed at `index`, to a bin's batches: the last batch grows when it
// ends at the record's index with the same extra index; otherwise a batch of that one record starts.
void extend_batch_list(BatchList& list, MainEntity entity, const render_resource::GpuArrayBufferIndex& index);

// Logs, at error level, that a binned phase without GPU preprocessing holds batch sets of another
// form than `DynamicUniform` (its bin's batches are dropped).
void report_batch_sets_not_dynamic_uniform();

// Merges runs of a sorted phase's items, `metas[i]` being item i's meta: walking the items, an
// item whose meta is present and equal to that of its run's first item extends that item's batch
// range to its own range's end; any other item starts a run.
template <class P, class Meta>
void merge_batch_runs(std::span<P> items, std::span<const std::optional<Meta>> metas) {
  std::size_t run = 0;
  for (std::size_t item = 1; item < items.size(); ++item) {
    if (metas[item] && metas[run] && *metas[item] == *metas[run]) {
      items[run].batch_range().end = items[item].batch_range().end;
    } else {
      run = item;
    }
  }
}

// Whether view `a` comes before view `b` in the systems' fixed order.
[[nodiscard]] bool view_order_less(const RetainedViewEntity& a, const RetainedViewEntity& b) noexcept;

// The (view, phase) entries of a per-view map in view order.
template <class Phase, class Map>
[[nodiscard]] std::vector<std::pair<const RetainedViewEntity*, Phase*>> phases_in_view_order(Map& phases) {
  std::vector<std::pair<const RetainedViewEntity*, Phase*>> ordered;
  ordered.reserve(phases.size());
  for (auto& [view, phase] : phases) ordered.emplace_back(&view, &phase);
  std::sort(ordered.begin(), ordered.end(),
            [](const auto& a, const auto& b) { return view_order_less(*a.first, *b.first); });
  return ordered;
}

}  // namespace detail

// In `PrepareResources`, for each view's binned phase of P: the batches of its batchable bins and
// the index sets of its unbatchable bins.
template <render_phase::BinnedPhaseItem P, GetFullBatchData F>
void batch_and_prepare_binned_render_phase(
    kelvra_ecs::ResMut<BatchedInstanceBuffer<typename F::BufferData>> buffer,
    kelvra_ecs::ResMut<render_phase::ViewBinnedRenderPhases<P>> phases, typename F::Param param) {
  using Phase = render_phase::BinnedRenderPhase<P>;
  using DynamicUniform =
      typename render_phase::BinnedRenderPhaseBatchSets<typename P::BinKey>::DynamicUniform;
  auto& instances = buffer.get_mut();
  for (auto [retained_view, phase] : detail::phases_in_view_order<Phase>(phases.get_mut().phases)) {
    auto* lists = std::get_if<DynamicUniform>(&phase->frame_batches.value);
    for (const auto& bin : phase->batched_bins) {
      detail::BatchList batches;
      for (const auto& [entity, input_index] : bin.second.entities()) {
        std::optional<typename F::BufferData> data = F::get_binned_batch_data(param, entity);
        if (!data) continue;
        detail::extend_batch_list(batches, entity, instances.push(*data));
      }
      if (lists != nullptr) {
        lists->batch_lists.push_back(std::move(batches));
      } else {
        detail::report_batch_sets_not_dynamic_uniform();
      }
    }
    for (auto& bin : phase->single_bins) {
      auto& unbatchables = bin.second;
      for (const auto& [entity, render_entity] : unbatchables.entities) {
        std::optional<typename F::BufferData> data = F::get_binned_batch_data(param, entity);
        if (!data) {
          unbatchables.buffer_indices.add_empty();
          continue;
        }
        const auto index = instances.push(*data);
        unbatchables.buffer_indices.add({index.index, detail::extra_index_of(index)});
      }
    }
  }
}

// In `PrepareResources`, for each view's sorted phase of P: a record and a batch of one for every
// item the provider knows, then the merge of consecutive items with equal metas.
template <render_phase::SortedPhaseItem P, GetBatchData F>
requires render_phase::CachedRenderPipelinePhaseItem<P>
void batch_and_prepare_sorted_render_phase(
    kelvra_ecs::ResMut<BatchedInstanceBuffer<typename F::BufferData>> buffer,
    kelvra_ecs::ResMut<render_phase::ViewSortedRenderPhases<P>> phases, typename F::Param param) {
  using Phase = render_phase::SortedRenderPhase<P>;
  using Meta = BatchMeta<typename F::CompareData>;
  auto& instances = buffer.get_mut();
  std::vector<std::optional<Meta>> metas;
  for (auto [retained_view, phase] : detail::phases_in_view_order<Phase>(phases.get_mut().phases)) {
    metas.clear();
    metas.reserve(phase->items.size());
    for (P& item : phase->items) {
      auto data = F::get_batch_data(param, DrawnEntity{item.entity(), item.main_entity()});
      if (!data) {
        leave_undrawn(item);
        metas.emplace_back();
        continue;
      }
      const auto index = instances.push(data->first);
      item.batch_range() = {index.index, index.index + 1};
      item.extra_index_mut() = detail::extra_index_of(index);
      if (P::AUTOMATIC_BATCHING && data->second.has_value()) {
        metas.emplace_back(Meta::of(item, std::move(*data->second)));
      } else {
        metas.emplace_back();
      }
    }
    detail::merge_batch_runs(std::span<P>(phase->items), std::span<const std::optional<Meta>>(metas));
  }
}

// Run condition: the CPU path's instance buffer of `BufferData` exists.
template <platform::buffer_layout::HostShareable BufferData>
bool batched_instance_buffer_exists(
    std::optional<kelvra_ecs::Res<BatchedInstanceBuffer<BufferData>>> buffer) {
  return buffer.has_value();
}

// Empties the CPU path's instance buffer of `BufferData`, when it exists, for the frame's pushes.
template <platform::buffer_layout::HostShareable BufferData>
void clear_batched_cpu_instance_buffers(
    std::optional<kelvra_ecs::ResMut<BatchedInstanceBuffer<BufferData>>> buffer) {
  if (buffer) (*buffer)->clear();
}

// Uploads the CPU path's instance buffer of `BufferData`.
template <platform::buffer_layout::HostShareable BufferData>
void write_batched_instance_buffer(kelvra_ecs::Res<renderer::RenderDevice> device,
                                   kelvra_ecs::Res<renderer::RenderQueue> queue,
                                   kelvra_ecs::ResMut<BatchedInstanceBuffer<BufferData>> buffer) {
  buffer->write_buffer(device.get(), queue.get());
}

// Adds P's CPU batching system (binned or sorted, as P is) to the render sub-app's `Render`
// schedule, in `PrepareResources`, run while `BatchedInstanceBuffer` of F's records exists.
template <class P, class F>
requires(render_phase::BinnedPhaseItem<P> && GetFullBatchData<F>) ||
    (render_phase::SortedPhaseItem<P> && render_phase::CachedRenderPipelinePhaseItem<P> &&
     GetBatchData<F>)
void add_cpu_batching_systems(kelvra_app::SubApp& render_app) {
  auto system = [] {
    if constexpr (render_phase::BinnedPhaseItem<P>) {
      return kelvra_ecs::into_system<&batch_and_prepare_binned_render_phase<P, F>>();
    } else {
      return kelvra_ecs::into_system<&batch_and_prepare_sorted_render_phase<P, F>>();
    }
  }();
  render_app.add_systems(
      Render{},
      kelvra_ecs::into_configs(std::move(system))
          .in_set(RenderSystems(RenderSystems::PrepareResources))
          .run_if(kelvra_ecs::into_system<&batched_instance_buffer_exists<typename F::BufferData>>()));
}

}  // namespace kelvra_render::batching::no_gpu_preprocessing
