/*
 * These helpers serve batching when the CPU prepares the instance data: one grows a list of
 * batches as instances are placed in a buffer, one logs an error, and one gives views a fixed
 * order. They share no state, and the list belongs to the caller.
 */
#include "kelvra_render/batching/no_gpu_preprocessing.hpp"

#include <platform/log/log.hpp>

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
    // The last batch grows only when the new instance sits right at its exclusive end and has the
    // same extra index: after 4..6, index 6 gives 4..7, while index 8 starts a new batch 8..9.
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

// Compares field by field, so the subview index decides only between views whose two entities
// match in both index and generation.
bool view_order_less(const RetainedViewEntity& a, const RetainedViewEntity& b) noexcept {
  const auto key = [](const RetainedViewEntity& view) {
    const kelvra_ecs::Entity main = view.main_entity.entity;
    const kelvra_ecs::Entity auxiliary = view.auxiliary_entity;
    return std::tuple(main.index(), main.generation.value, auxiliary.index(), auxiliary.generation.value,
                      view.subview_index);
  };
  return key(a) < key(b);
}

}  // namespace kelvra_render::batching::no_gpu_preprocessing::detail
