#pragma once

// The binned phase items of the prepass, module `kelvra_core_pipeline::prepass`: `Opaque3dPrepass`
// and `AlphaMask3dPrepass`, keyed by an `OpaqueNoLightmap3dBatchSetKey` and an
// `OpaqueNoLightmap3dBinKey`. The deferred G-buffer items (deferred/phase_items.hpp) share the
// keys and the shape.

#include <compare>
#include <cstdint>
#include <optional>

#include <kelvra_asset/id.hpp>
#include <kelvra_ecs/entity/entity.hpp>
#include <platform/base/range.hpp>

#include <kelvra_render/main_entity.hpp>
#include <kelvra_render/mesh/slab_id.hpp>
#include <kelvra_render/render_phase/binned_phase.hpp>
#include <kelvra_render/render_phase/draw.hpp>
#include <kelvra_render/render_phase/phase_item.hpp>
#include <kelvra_render/render_phase/render_bin.hpp>
#include <kelvra_render/render_resource/pipeline_id.hpp>

namespace kelvra_core_pipeline::prepass {

using kelvra_render::mesh::allocator::SlabId;
using kelvra_render::render_phase::DrawFunctionId;
using kelvra_render::render_phase::DrawnEntity;
using kelvra_render::render_phase::ExtraIndex;
using kelvra_render::render_resource::CachedRenderPipelineId;
using kelvra_render::sync_world::MainEntity;

// What the entities of one batch set share, so that they draw together (as one multi-draw where
// the view draws indirectly). Unlike the main pass's key it has no lightmap slab: the prepass does
// not read lightmaps. Ordered field by field in declaration order, an absent optional before any
// present one.
struct OpaqueNoLightmap3dBatchSetKey {
  CachedRenderPipelineId pipeline;
  DrawFunctionId draw_function = 0;
  // Present for every material mesh.
  std::optional<std::uint32_t> material_bind_group_index;
  // The slab of the mesh's vertices; the default slab for a mesh without one.
  SlabId vertex_slab;
  // Absent for meshes without index data.
  std::optional<SlabId> index_slab;

  // Whether the set's meshes draw with index data; indexed and non-indexed sets take their
  // indirect parameters from separate buffers.
  [[nodiscard]] bool indexed() const noexcept { return index_slab.has_value(); }

  // Every field, in declaration order; an optional's presence takes part.
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept;

  friend bool operator==(const OpaqueNoLightmap3dBatchSetKey&, const OpaqueNoLightmap3dBatchSetKey&) = default;
  friend std::strong_ordering operator<=>(const OpaqueNoLightmap3dBatchSetKey&,
                                          const OpaqueNoLightmap3dBatchSetKey&) = default;
};

// The bin inside a batch set: the mesh asset its entities draw.
struct OpaqueNoLightmap3dBinKey {
  kelvra_asset::UntypedAssetId asset_id;

  [[nodiscard]] std::uint64_t fixed_hash() const noexcept { return asset_id.fixed_hash(); }

  friend bool operator==(const OpaqueNoLightmap3dBinKey&, const OpaqueNoLightmap3dBinKey&) = default;
  friend std::strong_ordering operator<=>(const OpaqueNoLightmap3dBinKey&, const OpaqueNoLightmap3dBinKey&) = default;
};

// What the four prepass and deferred items hold: the keys, one representative mesh instance of
// the batch (whose mesh data the whole batch shares), the instances drawn and the extra index. Their
// pipeline and draw function are the batch set's.
class BinnedPrepassItem
    : public kelvra_render::render_phase::BinnedItemData<OpaqueNoLightmap3dBatchSetKey, OpaqueNoLightmap3dBinKey> {
 public:
  using BinnedItemData::BinnedItemData;

  [[nodiscard]] const DrawnEntity& representative_entity() const noexcept { return drawn_entity(); }
  [[nodiscard]] DrawFunctionId draw_function() const noexcept { return batch_set_key().draw_function; }
  [[nodiscard]] CachedRenderPipelineId cached_pipeline() const noexcept { return batch_set_key().pipeline; }
};

// Forward-rendered opaque meshes, drawn by the prepass.
struct Opaque3dPrepass : BinnedPrepassItem {
  using BinnedPrepassItem::BinnedPrepassItem;
};

// Forward-rendered alpha-masked meshes, drawn by the prepass.
struct AlphaMask3dPrepass : BinnedPrepassItem {
  using BinnedPrepassItem::BinnedPrepassItem;
};

static_assert(kelvra_render::render_phase::BinnedPhaseItem<Opaque3dPrepass> &&
              kelvra_render::render_phase::CachedRenderPipelinePhaseItem<Opaque3dPrepass>);
static_assert(kelvra_render::render_phase::BinnedPhaseItem<AlphaMask3dPrepass> &&
              kelvra_render::render_phase::CachedRenderPipelinePhaseItem<AlphaMask3dPrepass>);

}  // namespace kelvra_core_pipeline::prepass

// The phases of these item types are compiled once, in phase_items.cpp.
KELVRA_RENDER_BINNED_PHASE_INSTANCES(extern, kelvra_core_pipeline::prepass::Opaque3dPrepass);
KELVRA_RENDER_BINNED_PHASE_INSTANCES(extern, kelvra_core_pipeline::prepass::AlphaMask3dPrepass);
