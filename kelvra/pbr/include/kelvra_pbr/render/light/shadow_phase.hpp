#pragma once

// The binned phase item of the shadow passes, module kelvra_pbr::render::light: `Shadow`, keyed
// by a `ShadowBatchSetKey` and a `ShadowBinKey`. Each shadow view (a point-light cube face, a spot
// light or a directional-light cascade) has one phase of these items, under its retained view id.

#include <kelvra_asset/id.hpp>
#include <kelvra_ecs/entity/entity.hpp>
#include <kelvra_render/main_entity.hpp>
#include <kelvra_render/mesh/slab_id.hpp>
#include <kelvra_render/render_phase/binned_phase.hpp>
#include <kelvra_render/render_phase/draw.hpp>
#include <kelvra_render/render_phase/phase_item.hpp>
#include <kelvra_render/render_phase/render_bin.hpp>
#include <kelvra_render/render_resource/pipeline_id.hpp>

#include <compare>
#include <cstdint>
#include <optional>

namespace kelvra_pbr::render::light {

// What the meshes of one batch set share: pipeline, draw function, material bind group and mesh
// slabs, so that they draw together (as one multi-draw where the view draws indirectly). Ordered
// field by field in declaration order, an absent optional before any present one.
struct ShadowBatchSetKey {
  kelvra_render::render_resource::CachedRenderPipelineId pipeline_id;
  kelvra_render::render_phase::DrawFunctionId draw_function_id = 0;
  // Present for every material mesh.
  std::optional<std::uint32_t> material_bind_group_index;
  // The slab of the mesh's vertices; slab 0 for a mesh without one.
  kelvra_render::mesh::allocator::SlabId vertex_slab_id;
  // Absent for meshes without index data.
  std::optional<kelvra_render::mesh::allocator::SlabId> index_slab_id;

  // Indexed and non-indexed sets take their indirect parameters from separate buffers.
  [[nodiscard]] bool indexed() const noexcept { return index_slab_id.has_value(); }

  // Every field, in declaration order, with a fixed seed; an optional's presence takes part.
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept;

  friend bool operator==(const ShadowBatchSetKey&, const ShadowBatchSetKey&) = default;
  friend std::strong_ordering operator<=>(const ShadowBatchSetKey&, const ShadowBatchSetKey&) = default;
};

// The bin inside a batch set: the mesh asset its entities draw.
struct ShadowBinKey {
  kelvra_asset::UntypedAssetId mesh_asset_id;

  [[nodiscard]] std::uint64_t fixed_hash() const noexcept { return mesh_asset_id.fixed_hash(); }

  friend bool operator==(const ShadowBinKey&, const ShadowBinKey&) = default;
  friend std::strong_ordering operator<=>(const ShadowBinKey&, const ShadowBinKey&) = default;
};

// One draw of a shadow phase: the keys, the entity that stands for the batch, the instances drawn
// and the extra index. Its pipeline and draw function are the batch set's.
class Shadow : public kelvra_render::render_phase::BinnedItemData<ShadowBatchSetKey, ShadowBinKey> {
 public:
  using BinnedItemData::BinnedItemData;

  [[nodiscard]] const kelvra_render::render_phase::DrawnEntity& representative_entity() const noexcept {
    return drawn_entity();
  }
  [[nodiscard]] kelvra_render::render_phase::DrawFunctionId draw_function() const noexcept {
    return batch_set_key().draw_function_id;
  }
  [[nodiscard]] kelvra_render::render_resource::CachedRenderPipelineId cached_pipeline() const noexcept {
    return batch_set_key().pipeline_id;
  }
};

static_assert(kelvra_render::render_phase::BinnedPhaseItem<Shadow> &&
              kelvra_render::render_phase::CachedRenderPipelinePhaseItem<Shadow>);

}  // namespace kelvra_pbr::render::light

// The shadow phase is compiled once, in shadow_phase.cpp.
KELVRA_RENDER_BINNED_PHASE_INSTANCES(extern, kelvra_pbr::render::light::Shadow);
