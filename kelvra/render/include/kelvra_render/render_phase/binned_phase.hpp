#pragma once

// Binned render phases, module kelvra_render::render_phase.
//
// A binned phase holds the opaque items of one view and one item type, grouped by key instead of
// listed: entities that share a batch-set key (pipeline, draw function, bindings) and a bin key
// (the mesh) sit in one bin and are drawn as one batch, or, where the view draws indirectly, as one
// multi-draw per batch set. Bins survive from frame to frame:
//
// - the extraction calls `ViewBinnedRenderPhases::prepare_for_new_frame` for every live view, which
//   creates the phase or resets its per-frame state, and `retain_views` to drop vanished views;
// - the queue systems `add` entities; each add confirms the entity's entry in the cache of
//   entities and moves it when its bin changed;
// - `sweep_old_entities` takes entities that were not added this frame out of their bins;
// - `sort_binned_render_phase` orders the bin maps by key;
// - the batching fills `frame_batches` and the unbatchable bins' index sets;
// - the pass nodes draw the phase with `render`.
//
// The per-frame reset keeps every allocation; bins of unchanged entities cost nothing.

#include "kelvra_render/main_entity.hpp"
#include "kelvra_render/render_phase/draw.hpp"
#include "kelvra_render/render_phase/phase_item.hpp"
#include "kelvra_render/render_phase/render_bin.hpp"
#include "kelvra_render/view/retained_view_entity.hpp"

#include <kelvra_ecs/change_detection/tick.hpp>
#include <kelvra_ecs/entity/entity.hpp>

#include <platform/base/bit_set.hpp>
#include <platform/base/expected.hpp>
#include <platform/base/hash.hpp>
#include <platform/base/index_map.hpp>
#include <platform/base/range.hpp>
#include <platform/base/small_vector.hpp>

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace kelvra_ecs {
template <class T>
class ResMut;
}  // namespace kelvra_ecs

namespace kelvra_render::render_phase {

// One batch of a binned phase: the instances one draw renders and the entity whose per-draw data
// the draw fetches (a placeholder render entity with the main entity of the bin's first entity).
struct BinnedRenderPhaseBatch {
  DrawnEntity representative{kelvra_ecs::PLACEHOLDER, MainEntity{kelvra_ecs::PLACEHOLDER}};
  platform::base::Range<std::uint32_t> instance_range;
  ExtraIndex extra_index;

  friend bool operator==(const BinnedRenderPhaseBatch&, const BinnedRenderPhaseBatch&) = default;
};

// A multi-draw batch set: `batch_count` consecutive indirect records starting at the first batch's
// record, drawn by one multi-draw; `index` is the set's position in the GPU batch-set buffer.
template <class BinKey>
struct BinnedRenderPhaseBatchSet {
  BinnedRenderPhaseBatch first_batch;
  BinKey bin_key;
  std::uint32_t batch_count = 0;
  std::uint32_t index = 0;

  friend bool operator==(const BinnedRenderPhaseBatchSet&, const BinnedRenderPhaseBatchSet&) = default;
};

// A phase's batches of this frame, in the form its build mode fixes.
template <class BinKey>
struct BinnedRenderPhaseBatchSets {
  // `CpuBuilt`: one short list of batches per batchable bin, in bin order.
  struct DynamicUniform {
    std::vector<platform::base::SmallVector<BinnedRenderPhaseBatch, 1>> batch_lists;
  };
  // `GpuBuilt`: one batch per batchable bin, in bin order.
  struct Direct {
    std::vector<BinnedRenderPhaseBatch> batches;
  };
  // `GpuBuiltCulled`: one batch set per multi-draw batch-set key, then one per batchable bin.
  struct Multidraw {
    std::vector<BinnedRenderPhaseBatchSet<BinKey>> batch_sets;
  };

  std::variant<DynamicUniform, Direct, Multidraw> value;

  // The empty form `mode` selects.
  [[nodiscard]] static BinnedRenderPhaseBatchSets for_mode(InstanceBuildMode mode) {
    switch (mode) {
      case InstanceBuildMode::CpuBuilt:
        return {DynamicUniform{}};
      case InstanceBuildMode::GpuBuilt:
        return {Direct{}};
      case InstanceBuildMode::GpuBuiltCulled:
        break;
    }
    return {Multidraw{}};
  }
  // Empties the batches, keeping the form; per-bin lists that outgrew their inline batch let go of
  // their storage.
  void clear() {
    std::visit(
        [](auto& form) {
          if constexpr (requires { form.batch_lists; }) {
            form.batch_lists.clear();
          } else if constexpr (requires { form.batches; }) {
            form.batches.clear();
          } else {
            form.batch_sets.clear();
          }
        },
        value);
  }
};

// A bin key with the batch-set key it sits under; the key of the batchable, unbatchable and
// non-mesh maps. Ordered by the batch-set key first.
template <class BatchSetKey, class BinKey>
struct BinnedKeys {
  BatchSetKey batch_set_key;
  BinKey bin_key;

  friend auto operator<=>(const BinnedKeys&, const BinnedKeys&) = default;
  friend bool operator==(const BinnedKeys&, const BinnedKeys&) = default;
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept {
    return platform::base::hash_u64(batch_set_key.fixed_hash() ^ (bin_key.fixed_hash() * 0x9E3779B97F4A7C15ull));
  }
};

// The entities of one unbatchable bin and, once batched, where each one's instance data lies. The
// index set covers the entities by their position in `entities`' order.
struct UnbatchableBinnedEntities {
  platform::base::IndexMap<MainEntity, kelvra_ecs::Entity, sync_world::MainEntityHash> entities;
  UnbatchableBinnedEntityIndexSet buffer_indices;
};

// Items that are not meshes: each is drawn on its own.
struct NonMeshEntities {
  platform::base::IndexMap<MainEntity, kelvra_ecs::Entity, sync_world::MainEntityHash> entities;
};

// The bin an entity was filed in: its keys and which collection holds the bin.
template <class BatchSetKey, class BinKey>
struct CachedBinKey {
  BatchSetKey batch_set_key;
  BinKey bin_key;
  BinnedRenderPhaseType phase_type = BinnedRenderPhaseType::BatchableMesh;

  friend bool operator==(const CachedBinKey&, const CachedBinKey&) = default;
};

// An entity's entry in a phase's cache of entities: its bin (none for an entity handled without
// one) and the tick of the specialization it was filed under.
template <class BatchSetKey, class BinKey>
struct CachedBinnedEntity {
  std::optional<CachedBinKey<BatchSetKey, BinKey>> cached_bin_key;
  kelvra_ecs::Tick change_tick{};

  friend bool operator==(const CachedBinnedEntity&, const CachedBinnedEntity&) = default;
};

// An entity that was added to another bin than the one it sat in, with its entry as it was.
template <class BatchSetKey, class BinKey>
struct EntityThatChangedBins {
  MainEntity main_entity;
  CachedBinnedEntity<BatchSetKey, BinKey> old_cached_binned_entity;
};

namespace phase_core_generation {
// A process-wide counter: each call answers a value no earlier call answered.
[[nodiscard]] std::uint64_t next() noexcept;
}  // namespace phase_core_generation

template <BinnedPhaseItem P>
class BinnedRenderPhase {
 public:
  using BatchSetKey = typename P::BatchSetKey;
  using BinKey = typename P::BinKey;
  using Keys = BinnedKeys<BatchSetKey, BinKey>;
  using CachedEntity = CachedBinnedEntity<BatchSetKey, BinKey>;
  using ChangedBins = EntityThatChangedBins<BatchSetKey, BinKey>;

  template <class K, class V>
  using OrderedMap = platform::base::IndexMap<K, V>;

  explicit BinnedRenderPhase(InstanceBuildMode mode)
      : frame_batches(BinnedRenderPhaseBatchSets<BinKey>::for_mode(mode)), build_mode(mode) {}

  // Files the entity under its keys in the collection `phase_type` names (a multi-drawable mesh
  // counts as batchable unless the phase draws multi-draw batch sets), then updates its cache entry
  // with the keys and `change_tick` as `update_cache` does.
  void add(const BatchSetKey& batch_set_key, const BinKey& bin_key, DrawnEntity entity,
           InputUniformIndex input_index, BinnedRenderPhaseType phase_type, kelvra_ecs::Tick change_tick = {});

  // Stores the entity's cache entry (`key`, or none for an entity handled without a bin) with
  // `change_tick` and confirms it for this frame; when the entity sat under another key, records
  // the move so that the sweep takes it out of its old bin.
  void update_cache(MainEntity entity, std::optional<CachedBinKey<BatchSetKey, BinKey>> key,
                    kelvra_ecs::Tick change_tick);

  // Whether the entity's cache entry exists and carries exactly `change_tick`; if so the entry is
  // confirmed for this frame, so that the entity keeps its bin without being added again.
  [[nodiscard]] bool validate_cached_entity(MainEntity entity, kelvra_ecs::Tick change_tick) {
    return validate_cached_entity_at(entity, change_tick).has_value();
  }
  // `validate_cached_entity`, answering with the entry's position in `entity_bins` when it holds.
  [[nodiscard]] std::optional<std::size_t> validate_cached_entity_at(MainEntity entity,
                                                                     kelvra_ecs::Tick change_tick) {
    const auto position = entity_bins.index_of(entity);
    if (!position || entity_bins.at_index(*position).second.change_tick != change_tick) return std::nullopt;
    confirmed_entity_bins.insert(*position);
    return position;
  }
  // Confirms the entry at `position` of `entity_bins` for this frame, as a successful
  // `validate_cached_entity` of its entity does. A caller that remembers the positions its entities
  // were validated at may confirm them again while `cache_generation` is unchanged.
  void confirm_cached_position(std::size_t position) { confirmed_entity_bins.insert(position); }

  // Changes whenever an entry of `entity_bins` is added, rewritten or removed, and differs between
  // phases: while it keeps its value, every entry keeps its position, keys and tick.
  [[nodiscard]] std::uint64_t cache_generation() const noexcept { return cache_generation_; }
  // For code that edits `entity_bins` directly: the positions, keys or ticks may have changed.
  void note_cache_changed() noexcept;

  // Draws the phase's batches, then its unbatchable and non-mesh items, into `pass` for the view
  // `view`; stops at the first draw error and returns it.
  platform::base::Expected<void, DrawError> render(TrackedRenderPass& pass, const kelvra_ecs::World& world,
                                                   kelvra_ecs::Entity view) const;

  [[nodiscard]] bool is_empty() const noexcept {
    return multi_draw_bins.empty() && batched_bins.empty() && single_bins.empty() && other_items.empty();
  }

  // Bins drawn by multi-draw indirect, by batch-set key, then by bin key.
  OrderedMap<BatchSetKey, OrderedMap<BinKey, RenderBin>> multi_draw_bins;
  // Bins whose entities are drawn as one batch.
  OrderedMap<Keys, RenderBin> batched_bins;
  // Bins whose entities are drawn one by one.
  OrderedMap<Keys, UnbatchableBinnedEntities> single_bins;
  // Items that are not meshes.
  OrderedMap<Keys, NonMeshEntities> other_items;
  // This frame's batches of the batchable and multi-draw bins.
  BinnedRenderPhaseBatchSets<BinKey> frame_batches;
  // The bin each entity sits in, kept across frames.
  platform::base::IndexMap<MainEntity, CachedEntity, sync_world::MainEntityHash> entity_bins;
  // One bit per position of `entity_bins`: set when that entity was added this frame.
  platform::base::FixedBitSet confirmed_entity_bins;
  // Entities added to another bin this frame.
  std::vector<ChangedBins> moved_entities;
  InstanceBuildMode build_mode;

 private:
  std::uint64_t cache_generation_ = phase_core_generation::next();
};

// The binned phases of every view for one item type: render-world resource.
template <BinnedPhaseItem P>
class ViewBinnedRenderPhases {
 public:
  using Map = platform::base::HashMap<RetainedViewEntity, BinnedRenderPhase<P>>;

  // Moved, never copied: a copyable resource gets a clone operation, which would make every unit
  // that registers the resource instantiate the copy of each phase's bins.
  ViewBinnedRenderPhases() = default;
  ViewBinnedRenderPhases(const ViewBinnedRenderPhases&) = delete;
  ViewBinnedRenderPhases& operator=(const ViewBinnedRenderPhases&) = delete;
  ViewBinnedRenderPhases(ViewBinnedRenderPhases&&) = default;
  ViewBinnedRenderPhases& operator=(ViewBinnedRenderPhases&&) = default;
  ~ViewBinnedRenderPhases() = default;

  // Creates the view's phase with `mode`, or resets the existing one for a new frame (keeping its
  // bins); an existing phase of another mode is replaced by a new, empty one of `mode`.
  void prepare_for_new_frame(const RetainedViewEntity& view, InstanceBuildMode mode);

  // Drops the phases of views not in `live_views`.
  void retain_views(const platform::base::HashSet<RetainedViewEntity>& live_views);

  [[nodiscard]] BinnedRenderPhase<P>* get(const RetainedViewEntity& view);
  [[nodiscard]] const BinnedRenderPhase<P>* get(const RetainedViewEntity& view) const;
  bool remove(const RetainedViewEntity& view) { return phases.erase(view) != 0; }

  Map phases;
};

// Takes an entity out of the bin `key` names, in the collection it names. A bin left empty is
// removed from its map.
template <BinnedPhaseItem P>
void remove_entity_from_bin(MainEntity entity, const CachedBinKey<typename P::BatchSetKey, typename P::BinKey>& key,
                            BinnedRenderPhase<P>& phase);

// Systems of one binned item type, in the render schedule.
//
// `sort_binned_render_phase`, in `PhaseSort`: orders every view's bin maps by key.
template <BinnedPhaseItem P>
void sort_binned_render_phase(kelvra_ecs::ResMut<ViewBinnedRenderPhases<P>> phases);

// `sweep_old_entities`, in `QueueSweep`: removes from their bins the entities not added this frame
// and the entities that moved out of a bin.
template <BinnedPhaseItem P>
void sweep_old_entities(kelvra_ecs::ResMut<ViewBinnedRenderPhases<P>> phases);

// `BinnedRenderPhasePlugin` (phase_plugins.hpp) adds these with the batching systems.

}  // namespace kelvra_render::render_phase

// The binned phase templates for one item type P, compiled once: the header that defines P
// declares them for every unit with KELVRA_RENDER_BINNED_PHASE_INSTANCES(extern, P), and its
// source, which includes binned_phase_impl.hpp, defines them with
// KELVRA_RENDER_BINNED_PHASE_INSTANCES(, P). A unit that uses P's phases needs no bodies.
#define KELVRA_RENDER_BINNED_PHASE_INSTANCES(EXTERN, P)                                      \
  EXTERN template class ::kelvra_render::render_phase::BinnedRenderPhase<P>;                 \
  EXTERN template class ::kelvra_render::render_phase::ViewBinnedRenderPhases<P>;            \
  EXTERN template void ::kelvra_render::render_phase::sort_binned_render_phase<P>(           \
      ::kelvra_ecs::ResMut<::kelvra_render::render_phase::ViewBinnedRenderPhases<P>>);        \
  EXTERN template void ::kelvra_render::render_phase::sweep_old_entities<P>(                 \
      ::kelvra_ecs::ResMut<::kelvra_render::render_phase::ViewBinnedRenderPhases<P>>)
