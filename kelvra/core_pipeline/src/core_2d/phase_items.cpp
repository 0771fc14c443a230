/*
 * Hashes the batch set and bin keys of the 2D phase items, puts transparent items in distance
 * order, and instantiates the binned and sorted phase templates for the item types.
 */
#include "kelvra_core_pipeline/core_2d/phase_items.hpp"

#include <kelvra_render/render_phase/binned_phase_impl.hpp>
#include <kelvra_render/render_phase/sorted_phase_impl.hpp>
#include <platform/base/hash.hpp>

#include "../phase_item_support.hpp"

namespace kelvra_core_pipeline::core_2d {

std::uint64_t BatchSetKey2d::fixed_hash() const noexcept { return platform::base::hash_u64(indexed_ ? 1 : 0); }

// Each field is folded into the running state in turn, so a field added to the key's equality
// should be considered here too.
std::uint64_t BinKey2d::fixed_hash() const noexcept {
  using platform::base::hash_combine;
  std::uint64_t state = platform::base::hash_u64(pipeline.index);
  state = hash_combine(state, draw_function);
  state = hash_combine(state, asset_id.fixed_hash());
  // A missing group is passed as nullopt, not as 0, which lets hash_optional tell it from group 0.
  return phase_item_support::hash_optional(
      state, material_group_id ? std::optional<std::uint64_t>(material_group_id->get()) : std::nullopt);
}

void Transparent2d::sort(std::span<Transparent2d> items) {
  phase_item_support::sort_by_distance(items);
}

}  // namespace kelvra_core_pipeline::core_2d

// The phase machinery of the three item types, instantiated once here.
KELVRA_RENDER_BINNED_PHASE_INSTANCES(, kelvra_core_pipeline::core_2d::Opaque2d);
KELVRA_RENDER_BINNED_PHASE_INSTANCES(, kelvra_core_pipeline::core_2d::AlphaMask2d);
KELVRA_RENDER_SORTED_PHASE_INSTANCES(, kelvra_core_pipeline::core_2d::Transparent2d);
