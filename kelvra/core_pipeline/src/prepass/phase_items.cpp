/*
 * Computes the hash of the prepass batch set key and instantiates the binned phase code for the
 * opaque and alpha-mask items of both the prepass and the deferred pass.
 */
#include "kelvra_core_pipeline/prepass/phase_items.hpp"

#include "kelvra_core_pipeline/deferred/phase_items.hpp"

#include <kelvra_render/render_phase/binned_phase_impl.hpp>
#include <platform/base/hash.hpp>

#include "../phase_item_support.hpp"

namespace kelvra_core_pipeline::prepass {

std::uint64_t OpaqueNoLightmap3dBatchSetKey::fixed_hash() const noexcept {
  using platform::base::hash_combine;
  // Each step feeds the previous state into the next, so a field added to the key belongs in this
  // chain.
  std::uint64_t state = platform::base::hash_u64(pipeline.index);
  state = hash_combine(state, draw_function);
  state = phase_item_support::hash_optional(state, material_bind_group_index);
  state = hash_combine(state, vertex_slab.value);
  // The slab is unwrapped to its integer for hash_optional. An absent slab folds in 0, while slab
  // 0 folds in 1 and then 0.
  return phase_item_support::hash_optional(
      state, index_slab ? std::optional<std::uint32_t>(index_slab->value) : std::nullopt);
}

}  // namespace kelvra_core_pipeline::prepass

// The phase machinery of the four item types, instantiated once here.
KELVRA_RENDER_BINNED_PHASE_INSTANCES(, kelvra_core_pipeline::prepass::Opaque3dPrepass);
KELVRA_RENDER_BINNED_PHASE_INSTANCES(, kelvra_core_pipeline::prepass::AlphaMask3dPrepass);
KELVRA_RENDER_BINNED_PHASE_INSTANCES(, kelvra_core_pipeline::deferred::Opaque3dDeferred);
KELVRA_RENDER_BINNED_PHASE_INSTANCES(, kelvra_core_pipeline::deferred::AlphaMask3dDeferred);
