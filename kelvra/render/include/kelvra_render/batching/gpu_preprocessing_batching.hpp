#pragma once

// Batch preparation with GPU preprocessing, module kelvra_render::batching::gpu_preprocessing.
//
// The CPU only reserves output slots and indirect draws and lists work items; the preprocessing
// passes then write the instances and the draw counts. For each view (in query order) that has a
// phase of P:
//
// - `batch_and_prepare_binned_render_phase<P, F>`: on an indirect view whose phase draws
//   multi-draw batch sets, every batch-set key of the multi-draw bins becomes one batch set: one
//   indirect draw per bin, every entity one work item naming its bin's draw. Every batchable bin
//   then becomes one batch (one indirect draw on an indirect view), stored as the phase's form
//   says. Every entity of an unbatchable bin gets its own slot (and draw) and its entry in the
//   bin's index set.
// - `batch_and_prepare_sorted_render_phase<P, F>`: consecutive items with equal metas share one
//   batch (one indirect draw on an indirect view); the first item of each batch carries the batch's
//   range and extra index.
// - `add_gpu_batching_systems<P, F>`: adds P's batch preparation in `PrepareResources` and
//   `collect_buffers_for_phase<P>` in `PrepareResourcesCollectPhaseBuffers`, both run only while
//   `BatchedInstanceBuffers` exists, and makes P's two phase buffer resources.
//
// The batch-data provider F offers, through its system parameter `F::Param`:
//   static std::optional<std::pair<InputUniformIndex, std::optional<typename F::CompareData>>>
//       get_index_and_compare_data(const typename F::Param&, MainEntity);   // sorted phases
//   static std::optional<InputUniformIndex> get_binned_index(const typename F::Param&, MainEntity);
// An entity it does not know gets no slot: a sorted item closes the open batch and is not drawn;
// an entity of an unbatchable bin leaves an empty entry in the bin's index set, so the entities
// after it keep their positions, and the drawing skips it.
//
// The loops that do not depend on the item type live in `ViewBatcher` (gpu_preprocessing.cpp).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include <kelvra_app/sub_app.hpp>
#include <kelvra_ecs/change_detection/change_detection.hpp>
#include <kelvra_ecs/query/query.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <platform/base/range.hpp>

#include "kelvra_render/batching/batching.hpp"
#include "kelvra_render/batching/gpu_preprocessing_buffers.hpp"
#include "kelvra_render/batching/gpu_preprocessing_systems.hpp"
#include "kelvra_render/experimental/occlusion_culling.hpp"
#include "kelvra_render/render_app.hpp"
#include "kelvra_render/render_phase/binned_phase.hpp"
#include "kelvra_render/render_phase/sorted_phase.hpp"
#include "kelvra_render/view/view.hpp"

namespace kelvra_render::batching::gpu_preprocessing {

using render_phase::InputUniformIndex;

// The views batch preparation visits: the view, whether it draws directly and whether it is
// occlusion-culled.
using BatchingViewQuery =
    kelvra_ecs::Query<std::tuple<const view::ExtractedView&, kelvra_ecs::Has<view::NoIndirectDrawing>,
                                 kelvra_ecs::Has<experimental::occlusion_culling::OcclusionCulling>>>;

// One view's batch preparation of one phase type, whatever the item type: it takes output slots
// from the phase's output buffer, indirect draws from its indirect-parameter buffers and writes the
// view's work items.
class ViewBatcher {
 public:
  // A multi-draw batch set as the phase stores it, less its bin key (its first bin's).
  struct BatchSet {
    render_phase::BinnedRenderPhaseBatch first_batch;
    std::uint32_t batch_count = 0;
    std::uint32_t index = 0;
  };
  // A closed batch of a sorted phase: its first item, and the range and extra index that item gets.
  struct ClosedBatch {
    std::size_t first_item = 0;
    platform::base::Range<std::uint32_t> range;
    render_phase::ExtraIndex extra_index;
  };

  // Gets the view's work items (made or updated for its drawing and occlusion culling) and its
  // late dispatches.
  ViewBatcher(UntypedPhaseBatchedInstanceBuffers& instances, UntypedPhaseIndirectParametersBuffers& indirect,
              const view::RetainedViewEntity& view, bool no_indirect_drawing, bool occlusion_culling);

  // The view draws with indirect draws.
  [[nodiscard]] bool indirect() const noexcept { return indirect_; }

  // Multi-draw batch sets, only on an indirect view: `begin_multidraw`, one `add_multidraw_batch_set`
  // per batch-set key in order (its bins in order; none for a set with no bins), `end_multidraw`.
  void begin_multidraw();
  [[nodiscard]] std::optional<BatchSet> add_multidraw_batch_set(
      bool indexed, std::span<const render_phase::RenderBin* const> bins);
  void end_multidraw();

  // One batch of all the bin's entities; none for an empty bin.
  [[nodiscard]] std::optional<render_phase::BinnedRenderPhaseBatch> add_batchable_bin(
      bool indexed, const render_phase::RenderBin& bin);
  // The number of batch sets of the class so far: the index of a batchable bin's batch set.
  [[nodiscard]] std::uint32_t batch_set_count(bool indexed) const noexcept;

  // An unbatchable bin of `count` entities: `begin_unbatchable_bin`, then one
  // `add_unbatchable_entity` per entity in order, with its input index (none when the provider
  // does not know it: an empty entry).
  void begin_unbatchable_bin(bool indexed, std::uint32_t count);
  void add_unbatchable_entity(std::optional<InputUniformIndex> input_index,
                              render_phase::UnbatchableBinnedEntityIndexSet& indices);

  // Sorted items, in order: `add_sorted_item` for an item the provider knows (`joins`: it may
  // share the open batch; with none open it opens one all the same), `close_batch` for one it
  // does not and at the end. Each answers the batch it closed.
  [[nodiscard]] std::optional<ClosedBatch> add_sorted_item(std::size_t item, InputUniformIndex input_index,
                                                           bool indexed, bool joins);
  [[nodiscard]] std::optional<ClosedBatch> close_batch();

 private:
  struct OpenBatch {
    std::size_t first_item = 0;
    std::uint32_t instance_start = 0;
    bool indexed = false;
    std::optional<std::uint32_t> indirect_record;
  };

  std::optional<ClosedBatch> close_batch_at(std::uint32_t end);

  UntypedPhaseBatchedInstanceBuffers& instances_;
  UntypedPhaseIndirectParametersBuffers& indirect_buffers_;
  PreprocessWorkItemBuffers& work_items_;
  bool indirect_;
  // The work items the multi-draw batch sets added, per class (non-indexed, indexed): the late
  // lists grow by them at `end_multidraw`.
  std::uint32_t multidraw_items_[2]{};
  // The unbatchable bin's next indirect draw and class.
  std::uint32_t next_unbatchable_record_ = 0;
  bool unbatchable_indexed_ = false;
  std::optional<OpenBatch> open_;
};

// Logs, at error level, that a binned phase with GPU preprocessing holds `DynamicUniform` batch
// sets (the bin's batch is dropped).
void report_dynamic_uniform_batch_sets();

template <render_phase::BinnedPhaseItem P, class F>
void batch_and_prepare_binned_render_phase(kelvra_ecs::ResMut<PhaseBatchedInstanceBuffers<P>> instances,
                                           kelvra_ecs::ResMut<PhaseIndirectParametersBuffers<P>> indirect,
                                           kelvra_ecs::ResMut<render_phase::ViewBinnedRenderPhases<P>> phases,
                                           BatchingViewQuery views, typename F::Param param) {
  using Sets = render_phase::BinnedRenderPhaseBatchSets<typename P::BinKey>;
  std::vector<const render_phase::RenderBin*> bins;
  for (auto [extracted, no_indirect_drawing, occlusion_culling] : views.iter()) {
    render_phase::BinnedRenderPhase<P>* found = phases.get_mut().get(extracted.retained_view_entity);
    if (found == nullptr) continue;
    render_phase::BinnedRenderPhase<P>& phase = *found;
    ViewBatcher batcher(instances.get_mut().buffers, indirect.get_mut().buffers,
                        extracted.retained_view_entity, no_indirect_drawing, occlusion_culling);
    auto* multidraw = std::get_if<typename Sets::Multidraw>(&phase.frame_batches.value);
    auto* direct = std::get_if<typename Sets::Direct>(&phase.frame_batches.value);

    if (multidraw != nullptr && batcher.indirect()) {
      batcher.begin_multidraw();
      for (const auto& [batch_set_key, set_bins] : phase.multi_draw_bins) {
        bins.clear();
        for (const auto& entry : set_bins) bins.push_back(&entry.second);
        if (auto set = batcher.add_multidraw_batch_set(batch_set_key.indexed(), bins))
          multidraw->batch_sets.push_back(
              {set->first_batch, set_bins.begin()->first, set->batch_count, set->index});
      }
      batcher.end_multidraw();
    }

    for (const auto& [keys, bin] : phase.batched_bins) {
      const bool indexed = keys.batch_set_key.indexed();
      std::optional<render_phase::BinnedRenderPhaseBatch> batch = batcher.add_batchable_bin(indexed, bin);
      if (!batch) continue;
      if (direct != nullptr) {
        direct->batches.push_back(*batch);
      } else if (multidraw != nullptr) {
        multidraw->batch_sets.push_back({*batch, keys.bin_key, 1, batcher.batch_set_count(indexed)});
      } else {
        report_dynamic_uniform_batch_sets();
      }
    }

    for (auto& [keys, bin] : phase.single_bins) {
      batcher.begin_unbatchable_bin(keys.batch_set_key.indexed(),
                                    static_cast<std::uint32_t>(bin.entities.size()));
      for (const auto& entry : bin.entities)
        batcher.add_unbatchable_entity(F::get_binned_index(param, entry.first), bin.buffer_indices);
    }
  }
}

template <render_phase::SortedPhaseItem P, class F>
requires render_phase::CachedRenderPipelinePhaseItem<P>
void batch_and_prepare_sorted_render_phase(kelvra_ecs::ResMut<PhaseBatchedInstanceBuffers<P>> instances,
                                           kelvra_ecs::ResMut<PhaseIndirectParametersBuffers<P>> indirect,
                                           kelvra_ecs::ResMut<render_phase::ViewSortedRenderPhases<P>> phases,
                                           BatchingViewQuery views, typename F::Param param) {
  using Meta = BatchMeta<typename F::CompareData>;
  for (auto [extracted, no_indirect_drawing, occlusion_culling] : views.iter()) {
    render_phase::SortedRenderPhase<P>* phase = phases.get_mut().get(extracted.retained_view_entity);
    if (phase == nullptr) continue;
    std::vector<P>& items = phase->items;
    ViewBatcher batcher(instances.get_mut().buffers, indirect.get_mut().buffers,
                        extracted.retained_view_entity, no_indirect_drawing, occlusion_culling);
    const auto apply = [&items](const std::optional<ViewBatcher::ClosedBatch>& closed) {
      if (!closed) return;
      P& first = items[closed->first_item];
      first.batch_range() = closed->range;
      first.extra_index_mut() = closed->extra_index;
    };
    std::optional<Meta> open_meta;
    for (std::size_t i = 0; i < items.size(); ++i) {
      auto found_data = F::get_index_and_compare_data(param, items[i].main_entity());
      if (!found_data) {
        apply(batcher.close_batch());
        leave_undrawn(items[i]);
        continue;
      }
      std::optional<Meta> meta;
      if (found_data->second) meta = Meta::of(items[i], std::move(*found_data->second));
      const bool joins = open_meta && meta && *open_meta == *meta;
      apply(batcher.add_sorted_item(i, found_data->first, items[i].indexed(), joins));
      if (!joins) open_meta = std::move(meta);
    }
    apply(batcher.close_batch());
  }
}

// Adds P's GPU batching to the render sub-app (see above) and makes P's phase buffer resources.
template <class P, class F>
void add_gpu_batching_systems(kelvra_app::SubApp& render_app) {
  render_app.world().init_resource<PhaseBatchedInstanceBuffers<P>>();
  render_app.world().init_resource<PhaseIndirectParametersBuffers<P>>();
  auto system = [] {
    if constexpr (render_phase::BinnedPhaseItem<P>) {
      return kelvra_ecs::into_system<&batch_and_prepare_binned_render_phase<P, F>>();
    } else {
      return kelvra_ecs::into_system<&batch_and_prepare_sorted_render_phase<P, F>>();
    }
  }();
  render_app.add_systems(
      Render{},
      kelvra_ecs::group(kelvra_ecs::into_configs(std::move(system))
                            .in_set(RenderSystems(RenderSystems::PrepareResources))
                            .run_if(kelvra_ecs::into_system<&batched_instance_buffers_exist>()),
                        kelvra_ecs::into_configs(kelvra_ecs::into_system<&collect_buffers_for_phase<P>>())
                            .in_set(RenderSystems(RenderSystems::PrepareResourcesCollectPhaseBuffers))
                            .run_if(kelvra_ecs::into_system<&batched_instance_buffers_exist>())));
}

}  // namespace kelvra_render::batching::gpu_preprocessing
