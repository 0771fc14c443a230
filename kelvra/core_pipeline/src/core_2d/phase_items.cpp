#include "kelvra_core_pipeline/core_2d/phase_items.hpp"

#include <kelvra_render/render_phase/binned_phase_impl.hpp>
#include <kelvra_render/render_phase/sorted_phase_impl.hpp>
#include <platform/base/hash.hpp>
#include <platform/base/radix_sort.hpp>

namespace kelvra_core_pipeline::core_2d {

std::uint64_t BatchSetKey2d::fixed_hash() const noexcept { return platform::base::hash_u64(indexed_ ? 1 : 0); }

std::uint64_t BinKey2d::fixed_hash() const noexcept {
  using platform::base::hash_combine;
  std::uint64_t state = platform::base::hash_u64(pipeline.index);
  state = hash_combine(state, draw_function);
  state = hash_combine(state, asset_id.fixed_hash());
  if (!material_group_id) return hash_combine(state, 0);
  return hash_combine(hash_combine(state, 1), material_group_id->get());
}

void Transparent2d::sort(std::span<Transparent2d> items) {
  platform::base::radix_sort_by_key(
      items, [](const Transparent2d& item) { return platform::base::f32_sort_key(item.sort_key()); });
}

}  // namespace kelvra_core_pipeline::core_2d

// The phase machinery of the three item types, instantiated once here.
template struct kelvra_render::render_phase::BinnedPhaseDefinitions<kelvra_core_pipeline::core_2d::Opaque2d>;
template struct kelvra_render::render_phase::BinnedPhaseDefinitions<kelvra_core_pipeline::core_2d::AlphaMask2d>;
template struct kelvra_render::render_phase::SortedPhaseDefinitions<kelvra_core_pipeline::core_2d::Transparent2d>;
