#include "kelvra_render/batching/no_gpu_preprocessing.hpp"

#include <platform/log/log.hpp>

#include <algorithm>
#include <string_view>
#include <tuple>

namespace kelvra_render::batching::no_gpu_preprocessing::detail {

namespace no_gpu_preprocessing_detail {
constexpr std::string_view LOG_TARGET = "kelvra_render::batching::no_gpu_preprocessing";
}  // namespace no_gpu_preprocessing_detail

void extend_batch_list(BatchList& list, MainEntity entity,
                       const render_resource::GpuArrayBufferIndex& index) {
  const ExtraIndex extra_index = extra_index_of(index);
  if (!list.empty()) {
    auto& last = list.back();
    if (last.instance_range.end == index.index && last.extra_index == extra_index) {
      ++last.instance_range.end;
      return;
    }
  }
  list.push_back(render_phase::BinnedRenderPhaseBatch{
      {kelvra_ecs::PLACEHOLDER, entity}, {index.index, index.index + 1}, extra_index});
}

void report_batch_sets_not_dynamic_uniform() {
  platform::log::error(no_gpu_preprocessing_detail::LOG_TARGET,
                       "Dynamic uniform batch sets should be used when GPU preprocessing is off");
}

void merge_batch_runs(std::span<platform::base::Range<std::uint32_t>* const> ranges, SameMeta same_meta,
                      const void* metas) {
  std::size_t run_start = 0;
  for (std::size_t item = 1; item < ranges.size(); ++item) {
    if (same_meta(metas, run_start, item)) {
      ranges[run_start]->end = ranges[item]->end;
    } else {
      run_start = item;
    }
  }
}

void order_by_view(std::vector<std::pair<RetainedViewEntity, void*>>& phases) {
  const auto key = [](const RetainedViewEntity& view) {
    const kelvra_ecs::Entity main = view.main_entity.entity;
    const kelvra_ecs::Entity auxiliary = view.auxiliary_entity;
    return std::tuple(main.index(), main.generation.value, auxiliary.index(), auxiliary.generation.value,
                      view.subview_index);
  };
  std::sort(phases.begin(), phases.end(),
            [&](const auto& a, const auto& b) { return key(a.first) < key(b.first); });
}

}  // namespace kelvra_render::batching::no_gpu_preprocessing::detail
