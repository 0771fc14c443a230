/*
 * Hashes the key that groups shadow draws into batch sets and instantiates the binned phase code
 * for the shadow item.
 */
#include "kelvra_pbr/render/light/shadow_phase.hpp"

#include <kelvra_render/render_phase/binned_phase_impl.hpp>
#include <platform/base/hash.hpp>

namespace kelvra_pbr::render::light {

namespace {

// Mixes in a presence marker first, so that absent and zero differ: an empty optional adds just 0,
// while an id of 0 adds 1 and then 0.
std::uint64_t hash_optional_id(std::uint64_t state, const std::optional<std::uint32_t>& value) {
  if (!value) return platform::base::hash_combine(state, 0);
  return platform::base::hash_combine(platform::base::hash_combine(state, 1), std::uint64_t{*value});
}

}  // namespace

// Each step folds into the previous state, so the order of the fields is part of the hash.
std::uint64_t ShadowBatchSetKey::fixed_hash() const noexcept {
  std::uint64_t state = platform::base::hash_u64(pipeline_id.index);
  state = platform::base::hash_combine(state, draw_function_id);
  state = hash_optional_id(state, material_bind_group_index);
  state = platform::base::hash_combine(state, vertex_slab_id.value);
  return hash_optional_id(state,
                          index_slab_id ? std::optional<std::uint32_t>(index_slab_id->value) : std::nullopt);
}

}  // namespace kelvra_pbr::render::light

// The phase machinery of the shadow item, instantiated once here.
KELVRA_RENDER_BINNED_PHASE_INSTANCES(, kelvra_pbr::render::light::Shadow);
