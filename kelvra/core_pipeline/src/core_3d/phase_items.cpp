/*
 * Supplies the compiled parts of the 3D phase items: the hash of the opaque batch set key, the
 * distance sorts of the two sorted item types, and the explicit instances of the phase templates.
 */
#include "kelvra_core_pipeline/core_3d/phase_items.hpp"

#include <kelvra_render/render_phase/binned_phase_impl.hpp>
#include <kelvra_render/render_phase/sorted_phase_impl.hpp>
#include <platform/base/hash.hpp>

#include "../phase_item_support.hpp"

namespace kelvra_core_pipeline::core_3d {

// Chains the fields into one running state in a fixed order, so equal keys give equal hashes.
std::uint64_t Opaque3dBatchSetKey::fixed_hash() const noexcept {
  using platform::base::hash_combine;
  std::uint64_t state = platform::base::hash_u64(pipeline.index);
  state = hash_combine(state, draw_function);
  state = phase_item_support::hash_optional(state, material_group_slot);
  state = hash_combine(state, vertex_slab_id.value);
  // The slab id is unwrapped to its number for the optional helper; a missing slab stays `nullopt`
  // and is not turned into slab 0.
  state = phase_item_support::hash_optional(
      state, index_slab_id ? std::optional<std::uint32_t>(index_slab_id->value) : std::nullopt);
  return phase_item_support::hash_optional(state, lightmap_slab_id);
}

void Transmissive3d::sort(std::span<Transmissive3d> items) { phase_item_support::sort_by_distance(items); }

void Transparent3d::sort(std::span<Transparent3d> items) { phase_item_support::sort_by_distance(items); }

}  // namespace kelvra_core_pipeline::core_3d

// The phase machinery of the four item types, instantiated once here.
KELVRA_RENDER_BINNED_PHASE_INSTANCES(, kelvra_core_pipeline::core_3d::Opaque3d);
KELVRA_RENDER_BINNED_PHASE_INSTANCES(, kelvra_core_pipeline::core_3d::AlphaMask3d);
KELVRA_RENDER_SORTED_PHASE_INSTANCES(, kelvra_core_pipeline::core_3d::Transmissive3d);
KELVRA_RENDER_SORTED_PHASE_INSTANCES(, kelvra_core_pipeline::core_3d::Transparent3d);
