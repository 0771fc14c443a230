/*
 * Keeps the render world's record of when each entity was last listed for specialization, and
 * clears that record and the entity's cached pipelines once it is removed. Listed entities must be
 * stamped before removals are handled: an entity both removed and listed again in one extraction
 * is recognised by its fresh stamp and kept. Both steps touch the shared resources mutably only
 * when there is something to change, since other systems skip work while these are unchanged.
 */
#include "kelvra_pbr/material/render_specialization_tracking.hpp"

#include "kelvra_pbr/material/extraction_systems.hpp"

#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_render/camera/camera_extraction.hpp>
#include <kelvra_render/view/retained_view_entity.hpp>

#include <vector>

namespace kelvra_pbr::material {

namespace {

// Drops `entity`'s pipeline in each listed view of `cache`, marking the cache changed only when an
// entry goes.
template <class Cache>
void forget_cached_pipelines(kelvra_ecs::ResMut<Cache>& cache,
                             const std::vector<kelvra_render::RetainedViewEntity>& views,
                             kelvra_render::MainEntity entity) {
  for (const kelvra_render::RetainedViewEntity& view : views) {
    const auto& current = cache.get().views;
    const auto found = current.find(view);
    // The check goes through the read-only reference. Mutable access would mark the cache changed,
    // and specialization and queueing would then give up their shortcut for settled views.
    if (found == current.end() || !found->second.contains(entity)) continue;
    cache.get_mut().views.find(view)->second.erase(entity);
  }
}

}  // namespace

const EntitySpecializationTickPair* EntitySpecializationTicks::get(
    kelvra_render::MainEntity entity) const noexcept {
  const auto it = entity_ticks.find(entity);
  return it == entity_ticks.end() ? nullptr : &it->second;
}

void stamp_entities_needing_specialization(std::span<const kelvra_ecs::Entity> listed,
                                           kelvra_ecs::ResMut<EntitySpecializationTicks>& ticks,
                                           kelvra_ecs::Tick marked_tick, kelvra_ecs::Tick instances_tick) {
  // An empty list must return before `get_mut`, otherwise each quiet frame would count as a change
  // of the ticks.
  if (listed.empty()) return;
  auto& entity_ticks = ticks.get_mut().entity_ticks;
  for (const kelvra_ecs::Entity entity : listed) {
    // A later stamp replaces the earlier one, so an entity listed twice ends with one pair.
    entity_ticks.insert_or_assign(kelvra_render::MainEntity{entity},
                                  EntitySpecializationTickPair{marked_tick, instances_tick});
  }
}

void forget_removed_specializations(
    kelvra_ecs::RemovedComponentsRange removed, kelvra_ecs::Tick extraction_tick,
    kelvra_ecs::ResMut<EntitySpecializationTicks>& ticks,
    kelvra_ecs::ResMut<SpecializedMaterialPipelineCache>& material_cache,
    std::optional<kelvra_ecs::ResMut<prepass::SpecializedPrepassMaterialPipelineCache>>& prepass_cache,
    std::optional<kelvra_ecs::ResMut<render::light::SpecializedShadowMaterialPipelineCache>>& shadow_cache,
    ExtractedViewsQuery& views) {
  if (removed.empty()) return;
  std::vector<kelvra_render::RetainedViewEntity> retained;
  // Only the views extracted now are searched. Main-pass caches of other views are dropped whole
  // by `specialize_material_meshes`.
  views.for_each(
      [&](const kelvra_render::view::ExtractedView& view) { retained.push_back(view.retained_view_entity); });
  for (const kelvra_ecs::Entity entity : removed) {
    const kelvra_render::MainEntity main{entity};
    // With an extraction tick of 40, a pair stamped at 40 is kept and one stamped at 39 is
    // forgotten. An entity with no pair still has its pipelines dropped.
    const EntitySpecializationTickPair* pair = ticks.get().get(main);
    // Stamped in this extraction: the entity was listed again, by this or another material type.
    if (pair != nullptr && pair->instances_tick == extraction_tick) continue;
    // The erase ends the life of what `pair` points to, so it must not be read below this line.
    if (pair != nullptr) ticks.get_mut().entity_ticks.erase(main);
    forget_cached_pipelines(material_cache, retained, main);
    // The prepass and shadow caches are optional, and an absent one has nothing to forget.
    if (prepass_cache) forget_cached_pipelines(*prepass_cache, retained, main);
    if (shadow_cache) forget_cached_pipelines(*shadow_cache, retained, main);
  }
}

kelvra_ecs::Interned<kelvra_ecs::SystemSet> camera_extraction_set() {
  return kelvra_ecs::system_type_set<&kelvra_render::camera::extract_cameras>();
}

}  // namespace kelvra_pbr::material
