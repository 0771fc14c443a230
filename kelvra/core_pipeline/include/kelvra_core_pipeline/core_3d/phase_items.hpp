#pragma once

// The phase items of the main 3D pass, module `kelvra_core_pipeline::core_3d`: `Opaque3d` and
// `AlphaMask3d` are binned by an `Opaque3dBatchSetKey` and an `Opaque3dBinKey`; `Transmissive3d`
// and `Transparent3d` are sorted back to front by their view-space distance.

#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include <kelvra_asset/id.hpp>
#include <kelvra_ecs/entity/entity.hpp>
#include <platform/base/range.hpp>

#include <kelvra_render/main_entity.hpp>
#include <kelvra_render/mesh/slab_id.hpp>
#include <kelvra_render/render_phase/binned_phase.hpp>
#include <kelvra_render/render_phase/draw.hpp>
#include <kelvra_render/render_phase/phase_item.hpp>
#include <kelvra_render/render_phase/render_bin.hpp>
#include <kelvra_render/render_phase/sorted_phase.hpp>
#include <kelvra_render/render_resource/pipeline_id.hpp>

namespace kelvra_core_pipeline::core_3d {

using kelvra_render::mesh::allocator::SlabId;
using kelvra_render::render_phase::DrawFunctionId;
using kelvra_render::render_phase::DrawnEntity;
using kelvra_render::render_phase::ExtraIndex;
using kelvra_render::render_resource::CachedRenderPipelineId;
using kelvra_render::sync_world::MainEntity;

// The index of the material bind group the items bind.
using MaterialBindGroupIndex = std::uint32_t;
// The lightmap slab of a mesh.
using LightmapSlabIndex = std::uint32_t;

// What the entities of one batch set share: pipeline, draw function, material bind group and mesh
// slabs, so that they draw together (as one multi-draw where the view draws indirectly). Ordered
// field by field in declaration order, an absent optional before any present one, so that a
// binned phase's batch sets are grouped by pipeline first.
struct Opaque3dBatchSetKey {
  CachedRenderPipelineId pipeline;
  DrawFunctionId draw_function = 0;
  std::optional<MaterialBindGroupIndex> material_group_slot;
  SlabId vertex_slab_id;
  // Absent for meshes without index data.
  std::optional<SlabId> index_slab_id;
  std::optional<LightmapSlabIndex> lightmap_slab_id;

  // Whether the set's meshes draw with index data.
  [[nodiscard]] bool indexed() const noexcept { return index_slab_id.has_value(); }

  // Every field, in declaration order; an optional's presence takes part.
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept;

  friend bool operator==(const Opaque3dBatchSetKey&, const Opaque3dBatchSetKey&) = default;
  friend std::strong_ordering operator<=>(const Opaque3dBatchSetKey&, const Opaque3dBatchSetKey&) = default;
};

// The bin inside a batch set: the mesh asset its entities draw.
struct Opaque3dBinKey {
  kelvra_asset::UntypedAssetId asset_id;

  [[nodiscard]] std::uint64_t fixed_hash() const noexcept { return asset_id.fixed_hash(); }

  friend bool operator==(const Opaque3dBinKey&, const Opaque3dBinKey&) = default;
  friend std::strong_ordering operator<=>(const Opaque3dBinKey&, const Opaque3dBinKey&) = default;
};

// The binned items of the main pass: their pipeline and draw function are the batch set's.
class BinnedMeshItem3d : public kelvra_render::render_phase::BinnedItemData<Opaque3dBatchSetKey, Opaque3dBinKey> {
 public:
  using BinnedItemData::BinnedItemData;

  [[nodiscard]] DrawFunctionId draw_function() const noexcept { return batch_set_key().draw_function; }
  [[nodiscard]] CachedRenderPipelineId cached_pipeline() const noexcept { return batch_set_key().pipeline; }
};

// Opaque meshes of the main pass.
struct Opaque3d : BinnedMeshItem3d {
  using BinnedMeshItem3d::BinnedMeshItem3d;
};

// Alpha-masked (cut-out) meshes of the main pass.
struct AlphaMask3d : BinnedMeshItem3d {
  using BinnedMeshItem3d::BinnedMeshItem3d;
};

// What the sorted items of the main pass hold. Queued with one instance (0..1) and no extra
// index; batching rewrites both in place, and nothing else changes an item after it is queued.
class SortedMeshItem3d {
 public:
  // `distance`: the view-space depth of the mesh plus the material's depth bias, larger nearer
  // the camera. `indexed`: whether the mesh has index data.
  SortedMeshItem3d(float distance, CachedRenderPipelineId pipeline, DrawnEntity entity,
                   DrawFunctionId draw_function, bool indexed,
                   platform::base::Range<std::uint32_t> batch_range = {0, 1},
                   ExtraIndex extra_index = ExtraIndex::none())
      : distance_(distance),
        pipeline_(pipeline),
        entity_(entity),
        draw_function_(draw_function),
        batch_range_(batch_range),
        extra_index_(extra_index),
        indexed_(indexed) {}

  [[nodiscard]] float distance() const noexcept { return distance_; }
  [[nodiscard]] float sort_key() const noexcept { return distance_; }
  [[nodiscard]] bool indexed() const noexcept { return indexed_; }

  [[nodiscard]] kelvra_ecs::Entity entity() const noexcept { return entity_.first; }
  [[nodiscard]] MainEntity main_entity() const noexcept { return entity_.second; }
  [[nodiscard]] DrawFunctionId draw_function() const noexcept { return draw_function_; }
  [[nodiscard]] CachedRenderPipelineId cached_pipeline() const noexcept { return pipeline_; }
  [[nodiscard]] platform::base::Range<std::uint32_t>& batch_range() noexcept { return batch_range_; }
  [[nodiscard]] const platform::base::Range<std::uint32_t>& batch_range() const noexcept { return batch_range_; }
  [[nodiscard]] ExtraIndex extra_index() const { return extra_index_; }
  [[nodiscard]] ExtraIndex& extra_index_mut() noexcept { return extra_index_; }

 private:
  float distance_;
  CachedRenderPipelineId pipeline_;
  DrawnEntity entity_;
  DrawFunctionId draw_function_;
  platform::base::Range<std::uint32_t> batch_range_;
  ExtraIndex extra_index_;
  bool indexed_;
};

// Meshes with screen-space specular transmission. Each keeps a batch of its own on the CPU path.
struct Transmissive3d : SortedMeshItem3d {
  using SortedMeshItem3d::SortedMeshItem3d;

  static constexpr bool AUTOMATIC_BATCHING = false;

  // Farthest first (ascending distance), stably: equal distances keep queue order; -0.0 before
  // +0.0; a NaN with its sign bit set before everything, one without after everything.
  static void sort(std::span<Transmissive3d> items);
};

// Alpha-blended meshes. Consecutive compatible items merge into one batch on the CPU path.
struct Transparent3d : SortedMeshItem3d {
  using SortedMeshItem3d::SortedMeshItem3d;

  static constexpr bool AUTOMATIC_BATCHING = true;

  // As `Transmissive3d::sort`.
  static void sort(std::span<Transparent3d> items);
};

static_assert(kelvra_render::render_phase::BinnedPhaseItem<Opaque3d> &&
              kelvra_render::render_phase::CachedRenderPipelinePhaseItem<Opaque3d>);
static_assert(kelvra_render::render_phase::BinnedPhaseItem<AlphaMask3d> &&
              kelvra_render::render_phase::CachedRenderPipelinePhaseItem<AlphaMask3d>);
static_assert(kelvra_render::render_phase::SortedPhaseItem<Transmissive3d> &&
              kelvra_render::render_phase::CachedRenderPipelinePhaseItem<Transmissive3d>);
static_assert(kelvra_render::render_phase::SortedPhaseItem<Transparent3d> &&
              kelvra_render::render_phase::CachedRenderPipelinePhaseItem<Transparent3d>);

}  // namespace kelvra_core_pipeline::core_3d

// The phases of these item types are compiled once, in phase_items.cpp.
KELVRA_RENDER_BINNED_PHASE_INSTANCES(extern, kelvra_core_pipeline::core_3d::Opaque3d);
KELVRA_RENDER_BINNED_PHASE_INSTANCES(extern, kelvra_core_pipeline::core_3d::AlphaMask3d);
KELVRA_RENDER_SORTED_PHASE_INSTANCES(extern, kelvra_core_pipeline::core_3d::Transmissive3d);
KELVRA_RENDER_SORTED_PHASE_INSTANCES(extern, kelvra_core_pipeline::core_3d::Transparent3d);
