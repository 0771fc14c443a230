#pragma once

// What the phase machinery asks of a phase item type, module kelvra_render::render_phase.
//
// - `PhaseItem`: every item names its render entity and main entity, its draw function, the
//   half-open range of instances it draws and its extra index, the last two writable (batching
//   rewrites them).
// - `CachedRenderPipelinePhaseItem`: the item also names its specialised render pipeline.
// - `BinnedPhaseItem`: items of a binned phase. The phase keeps keys and entities, not items; an item
//   is built from a batch-set key, a bin key, the drawn entity pair, a batch range and an extra index
//   only while it is drawn. Keys are ordered and hashed (`fixed_hash`); the batch-set key tells
//   whether its meshes are indexed.
// - `SortedPhaseItem`: items of a sorted phase, ordered once per frame by their type's `sort`.
//   `AUTOMATIC_BATCHING` says whether the CPU batching may merge consecutive compatible items.
// - `InstanceBuildMode`: how a binned phase's instances are built; fixed when the phase is made.
// - `BinnedRenderPhaseType`: which of a binned phase's collections an added entity goes to.

#include "kelvra_render/main_entity.hpp"
#include "kelvra_render/render_phase/draw.hpp"
#include "kelvra_render/render_phase/render_bin.hpp"

#include <kelvra_ecs/entity/entity.hpp>

#include <platform/base/range.hpp>

#include <compare>
#include <concepts>
#include <cstdint>
#include <span>
#include <utility>

namespace kelvra_render::render_resource {
struct CachedRenderPipelineId;
}  // namespace kelvra_render::render_resource

namespace kelvra_render::render_phase {

// The render entity and the main entity of what an item draws.
using DrawnEntity = std::pair<kelvra_ecs::Entity, MainEntity>;

template <class P>
concept PhaseItem = std::copy_constructible<P> && requires(P& item, const P& shared) {
  { shared.entity() } -> std::same_as<kelvra_ecs::Entity>;
  { shared.main_entity() } -> std::same_as<MainEntity>;
  { shared.draw_function() } -> std::same_as<DrawFunctionId>;
  { item.batch_range() } -> std::same_as<platform::base::Range<std::uint32_t>&>;
  { shared.batch_range() } -> std::same_as<const platform::base::Range<std::uint32_t>&>;
  { shared.extra_index() } -> std::same_as<ExtraIndex>;
  { item.extra_index_mut() } -> std::same_as<ExtraIndex&>;
};

template <class P>
concept CachedRenderPipelinePhaseItem = PhaseItem<P> && requires(const P& item) {
  { item.cached_pipeline() } -> std::same_as<render_resource::CachedRenderPipelineId>;
};

// A key of a binned phase's maps: ordered (the bin sort) and hashed.
template <class K>
concept PhaseKey = std::copy_constructible<K> && std::totally_ordered<K> && requires(const K& key) {
  { key.fixed_hash() } -> std::convertible_to<std::uint64_t>;
};

template <class P>
concept BinnedPhaseItem =
    PhaseItem<P> && PhaseKey<typename P::BatchSetKey> && PhaseKey<typename P::BinKey> &&
    requires(const typename P::BatchSetKey& batch_set_key) {
      { batch_set_key.indexed() } -> std::same_as<bool>;
    } &&
    std::constructible_from<P, const typename P::BatchSetKey&, const typename P::BinKey&, DrawnEntity,
                            platform::base::Range<std::uint32_t>, ExtraIndex>;

// What every binned item holds: a binned phase keeps keys and entities, not items, and builds one
// item per batch while it is drawn. An item type derives from it and adds `draw_function()` and
// `cached_pipeline()` from whichever of its keys carries them.
template <class BatchSetKeyT, class BinKeyT>
class BinnedItemData {
 public:
  using BatchSetKey = BatchSetKeyT;
  using BinKey = BinKeyT;

  BinnedItemData(const BatchSetKey& batch_set_key, const BinKey& bin_key, DrawnEntity drawn_entity,
                 platform::base::Range<std::uint32_t> batch_range, ExtraIndex extra_index)
      : batch_set_key_(batch_set_key),
        bin_key_(bin_key),
        drawn_entity_(drawn_entity),
        batch_range_(batch_range),
        extra_index_(extra_index) {}

  [[nodiscard]] const BatchSetKey& batch_set_key() const noexcept { return batch_set_key_; }
  [[nodiscard]] const BinKey& bin_key() const noexcept { return bin_key_; }
  // The entity of the batch whose per-draw data is fetched (the one the whole batch shares).
  [[nodiscard]] const DrawnEntity& drawn_entity() const noexcept { return drawn_entity_; }
  [[nodiscard]] kelvra_ecs::Entity entity() const noexcept { return drawn_entity_.first; }
  [[nodiscard]] MainEntity main_entity() const noexcept { return drawn_entity_.second; }
  [[nodiscard]] platform::base::Range<std::uint32_t>& batch_range() noexcept { return batch_range_; }
  [[nodiscard]] const platform::base::Range<std::uint32_t>& batch_range() const noexcept { return batch_range_; }
  [[nodiscard]] ExtraIndex extra_index() const { return extra_index_; }
  [[nodiscard]] ExtraIndex& extra_index_mut() noexcept { return extra_index_; }

 private:
  BatchSetKey batch_set_key_;
  BinKey bin_key_;
  DrawnEntity drawn_entity_;
  platform::base::Range<std::uint32_t> batch_range_;
  ExtraIndex extra_index_;
};

template <class P>
concept SortedPhaseItem = PhaseItem<P> && requires(const P& item, std::span<P> items) {
  { item.sort_key() } -> std::same_as<float>;
  { P::sort(items) } -> std::same_as<void>;
  { item.indexed() } -> std::same_as<bool>;
  { P::AUTOMATIC_BATCHING } -> std::convertible_to<bool>;
};

// Ordered: callers take the lesser of two modes with `std::min`.
enum class InstanceBuildMode : std::uint8_t {
  // No GPU preprocessing: instance data is built on the CPU; batches are per-bin lists.
  CpuBuilt,
  // GPU preprocessing without culling: one direct draw per batchable bin.
  GpuBuilt,
  // GPU preprocessing with culling: multi-draw indirect over batch sets.
  GpuBuiltCulled,
};

enum class BinnedRenderPhaseType : std::uint8_t {
  // A mesh that can be drawn with others of its batch set in one multi-draw.
  MultidrawableMesh,
  // A mesh that can be batched with the others of its bin.
  BatchableMesh,
  // A mesh drawn on its own.
  UnbatchableMesh,
  // Something that is not a mesh; drawn on its own with instance range 0..1.
  NonMesh,
};

}  // namespace kelvra_render::render_phase
