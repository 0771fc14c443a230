#include "kelvra_core_pipeline/core_3d/phase_items.hpp"

#include <kelvra_render/render_phase/binned_phase_impl.hpp>
#include <kelvra_render/render_phase/sorted_phase_impl.hpp>
#include <platform/base/hash.hpp>
#include <platform/base/radix_sort.hpp>

namespace kelvra_core_pipeline::core_3d {

namespace phase_items {

template <class T>
std::uint64_t hash_optional(std::uint64_t state, const std::optional<T>& value) {
  if (!value) return platform::base::hash_combine(state, 0);
  return platform::base::hash_combine(platform::base::hash_combine(state, 1), std::uint64_t{*value});
}

template <class Item>
void sort_by_distance(std::span<Item> items) {
  platform::base::radix_sort_by_key(
      items, [](const Item& item) { return platform::base::f32_sort_key(item.sort_key()); });
}

}  // namespace phase_items

std::uint64_t Opaque3dBatchSetKey::fixed_hash() const noexcept {
  using platform::base::hash_combine;
  std::uint64_t state = platform::base::hash_u64(pipeline.index);
  state = hash_combine(state, draw_function);
  state = phase_items::hash_optional(state, material_group_slot);
  state = hash_combine(state, vertex_slab_id.value);
  state = phase_items::hash_optional(
      state, index_slab_id ? std::optional<std::uint32_t>(index_slab_id->value) : std::nullopt);
  return phase_items::hash_optional(state, lightmap_slab_id);
}

void Transmissive3d::sort(std::span<Transmissive3d> items) { phase_items::sort_by_distance(items); }

void Transparent3d::sort(std::span<Transparent3d> items) { phase_items::sort_by_distance(items); }

}  // namespace kelvra_core_pipeline::core_3d

// The phase machinery of the four item types, instantiated once here.
template struct kelvra_render::render_phase::BinnedPhaseDefinitions<kelvra_core_pipeline::core_3d::Opaque3d>;
template struct kelvra_render::render_phase::BinnedPhaseDefinitions<kelvra_core_pipeline::core_3d::AlphaMask3d>;
template struct kelvra_render::render_phase::SortedPhaseDefinitions<kelvra_core_pipeline::core_3d::Transmissive3d>;
template struct kelvra_render::render_phase::SortedPhaseDefinitions<kelvra_core_pipeline::core_3d::Transparent3d>;
