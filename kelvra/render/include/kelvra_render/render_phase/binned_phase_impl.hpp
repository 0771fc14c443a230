#pragma once

// The bodies of the binned phase templates (binned_phase.hpp). Included only by the source that
// defines a binned item type, which instantiates them once for it:
//
//   #include "kelvra_render/render_phase/binned_phase_impl.hpp"
//   KELVRA_RENDER_BINNED_PHASE_INSTANCES(, Opaque3d);
//
// Everything that does not depend on the item type is in phase_core.cpp.

#include "kelvra_render/render_phase/binned_phase.hpp"
#include "kelvra_render/render_phase/phase_core.hpp"

#include <kelvra_ecs/change_detection/change_detection.hpp>
#include <kelvra_ecs/world/world.hpp>

#include <optional>
#include <tuple>
#include <utility>
#include <variant>

namespace kelvra_render::render_phase {

template <BinnedPhaseItem P>
void BinnedRenderPhase<P>::add(const BatchSetKey& batch_set_key, const BinKey& bin_key, DrawnEntity entity,
                               InputUniformIndex input_index, BinnedRenderPhaseType phase_type,
                               kelvra_ecs::Tick change_tick) {
  // Only a phase that draws multi-draw batch sets draws `multi_draw_bins`.
  if (phase_type == BinnedRenderPhaseType::MultidrawableMesh &&
      build_mode != InstanceBuildMode::GpuBuiltCulled) {
    phase_type = BinnedRenderPhaseType::BatchableMesh;
  }
  const kelvra_ecs::Entity render_entity = entity.first;
  const MainEntity main_entity = entity.second;
  const auto file_in = [&](auto& bins, const auto& key) {
    if (RenderBin* bin = bins.get(key)) {
      bin->insert(main_entity, input_index);
    } else {
      bins.insert(key, RenderBin::from_entity(main_entity, input_index));
    }
  };
  switch (phase_type) {
    case BinnedRenderPhaseType::MultidrawableMesh: {
      file_in(multi_draw_bins.get_or_insert(batch_set_key, {}), bin_key);
      break;
    }
    case BinnedRenderPhaseType::BatchableMesh:
      file_in(batched_bins, Keys{batch_set_key, bin_key});
      break;
    case BinnedRenderPhaseType::UnbatchableMesh: {
      single_bins.get_or_insert(Keys{batch_set_key, bin_key}, {}).entities.insert(main_entity, render_entity);
      break;
    }
    case BinnedRenderPhaseType::NonMesh: {
      other_items.get_or_insert(Keys{batch_set_key, bin_key}, {}).entities.insert(main_entity, render_entity);
      break;
    }
  }

  update_cache(main_entity, CachedBinKey<BatchSetKey, BinKey>{batch_set_key, bin_key, phase_type}, change_tick);
}

template <BinnedPhaseItem P>
void BinnedRenderPhase<P>::update_cache(MainEntity entity, std::optional<CachedBinKey<BatchSetKey, BinKey>> key,
                                        kelvra_ecs::Tick change_tick) {
  std::size_t position = 0;
  if (const auto known = entity_bins.index_of(entity)) {
    position = *known;
    CachedEntity& cached = entity_bins.at_index(position).second;
    if (cached.cached_bin_key != key) {
      moved_entities.push_back(ChangedBins{entity, cached});
      cached.cached_bin_key = std::move(key);
    }
    cached.change_tick = change_tick;
  } else {
    position = entity_bins.insert(entity, CachedEntity{std::move(key), change_tick}).first;
  }
  confirmed_entity_bins.insert(position);
  note_cache_changed();
}

template <BinnedPhaseItem P>
void BinnedRenderPhase<P>::note_cache_changed() noexcept {
  cache_generation_ = phase_core_generation::next();
}

namespace binned_phase_detail {

// Builds and draws one item of a binned phase with the registry held. An id past the registry is
// skipped; the first draw error is kept in `error` and ends the walk (the visit answers false).
template <BinnedPhaseItem P>
struct ItemDrawer {
  const DrawFunctionsInternal<P>& functions;
  const kelvra_ecs::World& world;
  TrackedRenderPass& pass;
  kelvra_ecs::Entity view;
  std::optional<DrawError> error;

  bool operator()(const P& item) {
    Draw<P>* function = functions.get(item.draw_function());
    if (function == nullptr) return true;
    auto drawn = function->draw(world, pass, view, item);
    if (!drawn) {
      error = std::move(drawn.error());
      return false;
    }
    return true;
  }
};

}  // namespace binned_phase_detail

template <BinnedPhaseItem P>
platform::base::Expected<void, DrawError> BinnedRenderPhase<P>::render(TrackedRenderPass& pass,
                                                                       const kelvra_ecs::World& world,
                                                                       kelvra_ecs::Entity view) const {
  using Failure = platform::base::Unexpected<DrawError>;
  using Drawer = binned_phase_detail::ItemDrawer<P>;
  const auto& draw_functions = world.resource<DrawFunctions<P>>();
  {
    auto functions = draw_functions.write();
    functions->prepare(world);
  }

  // Batchable and multi-draw bins, each paired with its batch (or batch set) in order; the walk
  // stops when either runs out.
  {
    auto functions = draw_functions.write();
    const bool count_multi_draw = phase_core::count_multi_draw_usable(world);
    Drawer draw{*functions, world, pass, view, std::nullopt};
    const auto draw_batch = [&](const Keys& keys, const BinnedRenderPhaseBatch& batch) {
      return draw(
          P(keys.batch_set_key, keys.bin_key, batch.representative, batch.instance_range, batch.extra_index));
    };
    using Sets = BinnedRenderPhaseBatchSets<BinKey>;
    if (const auto* lists = std::get_if<typename Sets::DynamicUniform>(&frame_batches.value)) {
      auto list = lists->batch_lists.begin();
      for (auto bin = batched_bins.begin(); bin != batched_bins.end() && list != lists->batch_lists.end();
           ++bin, ++list) {
        for (const BinnedRenderPhaseBatch& batch : *list) {
          if (!draw_batch(bin->first, batch)) return Failure(std::move(*draw.error));
        }
      }
    } else if (const auto* direct = std::get_if<typename Sets::Direct>(&frame_batches.value)) {
      auto batch = direct->batches.begin();
      for (auto bin = batched_bins.begin(); bin != batched_bins.end() && batch != direct->batches.end();
           ++bin, ++batch) {
        if (!draw_batch(bin->first, *batch)) return Failure(std::move(*draw.error));
      }
    } else {
      // The multi-draw keys, then the batchable bins' batch-set keys.
      const auto& sets = std::get<typename Sets::Multidraw>(frame_batches.value).batch_sets;
      auto set = sets.begin();
      const auto draw_set = [&](const BatchSetKey& batch_set_key) {
        const auto& first = set->first_batch;
        const bool drawn = draw(P(batch_set_key, set->bin_key, first.representative, first.instance_range,
                                  phase_core::batch_set_extra_index(first.extra_index, set->batch_count,
                                                                    set->index, count_multi_draw)));
        ++set;
        return drawn;
      };
      for (auto key = multi_draw_bins.begin(); key != multi_draw_bins.end() && set != sets.end(); ++key) {
        if (!draw_set(key->first)) return Failure(std::move(*draw.error));
      }
      for (auto bin = batched_bins.begin(); bin != batched_bins.end() && set != sets.end(); ++bin) {
        if (!draw_set(bin->first.batch_set_key)) return Failure(std::move(*draw.error));
      }
    }
  }

  // Unbatchable bins: entity i of a bin takes the index set's entry i; an entity without one is not
  // drawn but still counts.
  {
    auto functions = draw_functions.write();
    Drawer draw{*functions, world, pass, view, std::nullopt};
    for (const auto& [keys, bin] : single_bins) {
      std::uint32_t position = 0;
      for (const auto& [main_entity, render_entity] : bin.entities) {
        const auto indices = phase_core::unbatchable_entity_indices(bin.buffer_indices, position++);
        if (!indices) continue;
        const std::uint32_t instance = indices->instance_index;
        if (!draw(P(keys.batch_set_key, keys.bin_key, DrawnEntity{render_entity, main_entity},
                    {instance, instance + 1}, indices->extra_index))) {
          return Failure(std::move(*draw.error));
        }
      }
    }
  }

  // Items that are not meshes: one instance each.
  {
    auto functions = draw_functions.write();
    Drawer draw{*functions, world, pass, view, std::nullopt};
    for (const auto& [keys, items] : other_items) {
      for (const auto& [main_entity, render_entity] : items.entities) {
        if (!draw(P(keys.batch_set_key, keys.bin_key, DrawnEntity{render_entity, main_entity}, {0, 1},
                    ExtraIndex::none()))) {
          return Failure(std::move(*draw.error));
        }
      }
    }
  }
  return {};
}

template <BinnedPhaseItem P>
void ViewBinnedRenderPhases<P>::prepare_for_new_frame(const RetainedViewEntity& view,
                                                      InstanceBuildMode mode) {
  auto found = phases.find(view);
  if (found == phases.end()) {
    phases.emplace(view, BinnedRenderPhase<P>(mode));
    return;
  }
  // A view whose mode changed (a camera gaining or losing `NoIndirectDrawing`) gets a new phase, as
  // a view coming back does: its bins, batch form and caches all follow the mode it was made with.
  BinnedRenderPhase<P>& phase = found->second;
  if (phase.build_mode != mode) [[unlikely]] {
    phase = BinnedRenderPhase<P>(mode);
    return;
  }
  phase.frame_batches.clear();
  phase_core::reset_confirmed_bits(phase.confirmed_entity_bins, phase.entity_bins.size());
  phase.moved_entities.clear();
  for (auto& entry : phase.single_bins) entry.second.buffer_indices.clear();
}

template <BinnedPhaseItem P>
void ViewBinnedRenderPhases<P>::retain_views(const platform::base::HashSet<RetainedViewEntity>& live_views) {
  platform::base::erase_if(phases, [&](const auto& entry) { return !live_views.contains(entry.first); });
}

template <BinnedPhaseItem P>
BinnedRenderPhase<P>* ViewBinnedRenderPhases<P>::get(const RetainedViewEntity& view) {
  auto found = phases.find(view);
  return found == phases.end() ? nullptr : &found->second;
}

template <BinnedPhaseItem P>
const BinnedRenderPhase<P>* ViewBinnedRenderPhases<P>::get(const RetainedViewEntity& view) const {
  auto found = phases.find(view);
  return found == phases.end() ? nullptr : &found->second;
}

template <BinnedPhaseItem P>
void remove_entity_from_bin(MainEntity entity,
                            const CachedBinKey<typename P::BatchSetKey, typename P::BinKey>& key,
                            BinnedRenderPhase<P>& phase) {
  using Keys = typename BinnedRenderPhase<P>::Keys;
  // Takes the entity out of `bins`' bin under `bin_key`, and the bin out of `bins` once empty.
  const auto remove_from = [&](auto& bins, const auto& bin_key) {
    auto* bin = bins.get(bin_key);
    if (bin == nullptr) return;
    if constexpr (requires { bin->remove(entity); }) {
      bin->remove(entity);
      if (bin->is_empty()) (void)bins.swap_remove(bin_key);
    } else {
      (void)bin->entities.swap_remove(entity);
      if (bin->entities.empty()) (void)bins.swap_remove(bin_key);
    }
  };
  switch (key.phase_type) {
    case BinnedRenderPhaseType::MultidrawableMesh:
      if (auto* bins = phase.multi_draw_bins.get(key.batch_set_key)) {
        remove_from(*bins, key.bin_key);
        if (bins->empty()) (void)phase.multi_draw_bins.swap_remove(key.batch_set_key);
      }
      break;
    case BinnedRenderPhaseType::BatchableMesh:
      remove_from(phase.batched_bins, Keys{key.batch_set_key, key.bin_key});
      break;
    case BinnedRenderPhaseType::UnbatchableMesh:
      remove_from(phase.single_bins, Keys{key.batch_set_key, key.bin_key});
      break;
    case BinnedRenderPhaseType::NonMesh:
      remove_from(phase.other_items, Keys{key.batch_set_key, key.bin_key});
      break;
  }
}

template <BinnedPhaseItem P>
void sort_binned_render_phase(kelvra_ecs::ResMut<ViewBinnedRenderPhases<P>> phases) {
  for (auto& entry : phases->phases) {
    BinnedRenderPhase<P>& phase = entry.second;
    phase.multi_draw_bins.sort_by_key();
    for (auto& bins : phase.multi_draw_bins) bins.second.sort_by_key();
    phase.batched_bins.sort_by_key();
    phase.single_bins.sort_by_key();
    phase.other_items.sort_by_key();
  }
}

template <BinnedPhaseItem P>
void sweep_old_entities(kelvra_ecs::ResMut<ViewBinnedRenderPhases<P>> phases) {
  for (auto& entry : phases->phases) {
    BinnedRenderPhase<P>& phase = entry.second;
    // From the highest position down, so that a swap-removal only moves an entry that was
    // already visited into the gap.
    bool removed_any = false;
    phase.confirmed_entity_bins.for_each_zero_descending([&](std::size_t position) {
      auto removed = phase.entity_bins.swap_remove_index(position);
      if (removed) removed_any = true;
      if (removed && removed->second.cached_bin_key) {
        remove_entity_from_bin(removed->first, *removed->second.cached_bin_key, phase);
      }
    });
    if (removed_any) phase.note_cache_changed();
    for (const auto& moved : phase.moved_entities) {
      if (moved.old_cached_binned_entity.cached_bin_key) {
        remove_entity_from_bin(moved.main_entity, *moved.old_cached_binned_entity.cached_bin_key, phase);
      }
    }
    phase.moved_entities.clear();
  }
}

// Instantiates every binned phase template for P: explicitly instantiate this once, in the source
// that defines P. `emit` hands out the address of each member and function, so that the one
// instantiation emits them all.
template <BinnedPhaseItem P>
struct BinnedPhaseDefinitions {
  using Sets = BinnedRenderPhaseBatchSets<typename P::BinKey>;
  using Views = ViewBinnedRenderPhases<P>;

  static auto emit() {
    return std::make_tuple(
        &Sets::for_mode, &Sets::clear, &BinnedRenderPhase<P>::add, &BinnedRenderPhase<P>::update_cache,
        &BinnedRenderPhase<P>::note_cache_changed, &BinnedRenderPhase<P>::render,
        &Views::prepare_for_new_frame, &Views::retain_views,
        static_cast<BinnedRenderPhase<P>* (Views::*)(const RetainedViewEntity&)>(&Views::get),
        static_cast<const BinnedRenderPhase<P>* (Views::*)(const RetainedViewEntity&) const>(&Views::get),
        &remove_entity_from_bin<P>, &sort_binned_render_phase<P>, &sweep_old_entities<P>);
  }
};

}  // namespace kelvra_render::render_phase
