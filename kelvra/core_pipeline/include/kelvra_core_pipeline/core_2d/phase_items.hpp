#pragma once

// The phase items of the main 2D passes, module `kelvra_core_pipeline::core_2d`: `Opaque2d` and
// `AlphaMask2d` are binned by a `BatchSetKey2d` (only whether the mesh is indexed: 2D phases are
// built on the CPU and never multi-drawn, so pipeline and draw function sit in the bin key);
// `Transparent2d` is sorted by its key, lowest first.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include <kelvra_asset/id.hpp>
#include <kelvra_ecs/entity/entity.hpp>
#include <platform/base/range.hpp>

#include <kelvra_render/main_entity.hpp>
#include <kelvra_render/render_phase/binned_phase.hpp>
#include <kelvra_render/render_phase/draw.hpp>
#include <kelvra_render/render_phase/phase_item.hpp>
#include <kelvra_render/render_phase/render_bin.hpp>
#include <kelvra_render/render_phase/sorted_phase.hpp>
#include <kelvra_render/render_resource/pipeline_id.hpp>
#include <kelvra_render/render_resource/resource_id.hpp>

namespace kelvra_core_pipeline::core_2d {

using kelvra_render::render_phase::DrawFunctionId;
using kelvra_render::render_phase::DrawnEntity;
using kelvra_render::render_phase::ExtraIndex;
using kelvra_render::render_resource::BindGroupId;
using kelvra_render::render_resource::CachedRenderPipelineId;
using kelvra_render::sync_world::MainEntity;

// The batch set of a binned 2D item: whether its mesh has an index buffer.
struct BatchSetKey2d {
  bool indexed_ = false;

  [[nodiscard]] bool indexed() const noexcept { return indexed_; }
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept;

  friend bool operator==(const BatchSetKey2d&, const BatchSetKey2d&) = default;
  friend std::strong_ordering operator<=>(const BatchSetKey2d&, const BatchSetKey2d&) = default;
};

// The bin of a binned 2D item: pipeline, draw function, the asset drawn (normally the mesh) and the
// material bind group, if any. Ordered and hashed field by field in this order; an absent bind
// group before a present one.
struct BinKey2d {
  CachedRenderPipelineId pipeline;
  DrawFunctionId draw_function = 0;
  kelvra_asset::UntypedAssetId asset_id;
  std::optional<BindGroupId> material_group_id;

  [[nodiscard]] std::uint64_t fixed_hash() const noexcept;

  friend bool operator==(const BinKey2d&, const BinKey2d&) = default;
  friend std::strong_ordering operator<=>(const BinKey2d&, const BinKey2d&) = default;
};

struct Opaque2dBinKey : BinKey2d {};
struct AlphaMask2dBinKey : BinKey2d {};

// The binned 2D items: their pipeline and draw function are the bin's.
template <class Key>
class BinnedItem2d : public kelvra_render::render_phase::BinnedItemData<BatchSetKey2d, Key> {
 public:
  using kelvra_render::render_phase::BinnedItemData<BatchSetKey2d, Key>::BinnedItemData;

  [[nodiscard]] DrawFunctionId draw_function() const noexcept { return this->bin_key().draw_function; }
  [[nodiscard]] CachedRenderPipelineId cached_pipeline() const noexcept { return this->bin_key().pipeline; }
};

// Opaque 2D meshes.
struct Opaque2d : BinnedItem2d<Opaque2dBinKey> {
  using BinnedItem2d::BinnedItem2d;
};

// Alpha-masked (cut-out) 2D meshes.
struct AlphaMask2d : BinnedItem2d<AlphaMask2dBinKey> {
  using BinnedItem2d::BinnedItem2d;
};

// Alpha-blended 2D items, drawn in ascending order of `sort_key`. Consecutive compatible items
// merge into one batch on the CPU path.
struct Transparent2d {
  float sort_key_ = 0.0F;
  DrawnEntity entity_;
  CachedRenderPipelineId pipeline;
  DrawFunctionId draw_function_ = 0;
  platform::base::Range<std::uint32_t> batch_range_{0, 1};
  ExtraIndex extra_index_ = ExtraIndex::none();
  // Free for the producer of the item; nothing here reads it.
  std::size_t extracted_index = 0;
  bool indexed_ = false;

  static constexpr bool AUTOMATIC_BATCHING = true;

  [[nodiscard]] float sort_key() const noexcept { return sort_key_; }
  [[nodiscard]] bool indexed() const noexcept { return indexed_; }
  [[nodiscard]] kelvra_ecs::Entity entity() const noexcept { return entity_.first; }
  [[nodiscard]] MainEntity main_entity() const noexcept { return entity_.second; }
  [[nodiscard]] DrawFunctionId draw_function() const noexcept { return draw_function_; }
  [[nodiscard]] CachedRenderPipelineId cached_pipeline() const noexcept { return pipeline; }
  [[nodiscard]] platform::base::Range<std::uint32_t>& batch_range() noexcept { return batch_range_; }
  [[nodiscard]] const platform::base::Range<std::uint32_t>& batch_range() const noexcept { return batch_range_; }
  [[nodiscard]] ExtraIndex extra_index() const { return extra_index_; }
  [[nodiscard]] ExtraIndex& extra_index_mut() noexcept { return extra_index_; }

  // Ascending by key, stably: equal keys keep queue order (a float's total order, as for 3D).
  static void sort(std::span<Transparent2d> items);
};

static_assert(kelvra_render::render_phase::BinnedPhaseItem<Opaque2d> &&
              kelvra_render::render_phase::CachedRenderPipelinePhaseItem<Opaque2d>);
static_assert(kelvra_render::render_phase::BinnedPhaseItem<AlphaMask2d> &&
              kelvra_render::render_phase::CachedRenderPipelinePhaseItem<AlphaMask2d>);
static_assert(kelvra_render::render_phase::SortedPhaseItem<Transparent2d> &&
              kelvra_render::render_phase::CachedRenderPipelinePhaseItem<Transparent2d>);

}  // namespace kelvra_core_pipeline::core_2d

// The phases of these item types are compiled once, in phase_items.cpp.
KELVRA_RENDER_BINNED_PHASE_INSTANCES(extern, kelvra_core_pipeline::core_2d::Opaque2d);
KELVRA_RENDER_BINNED_PHASE_INSTANCES(extern, kelvra_core_pipeline::core_2d::AlphaMask2d);
KELVRA_RENDER_SORTED_PHASE_INSTANCES(extern, kelvra_core_pipeline::core_2d::Transparent2d);
