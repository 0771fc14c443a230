#pragma once

// The render-world half of material change tracking, module kelvra_pbr::material.
//
// - `EntitySpecializationTicks`: per main entity, the render-world tick at which it was last listed
//   for re-specialization, shared by all material types. Specializers re-specialize an entity when
//   its `marked_tick` is newer than the tick stored with its cached pipeline.
// - `extract_entities_needs_specialization<M>` (in
//   `MaterialExtractEntitiesNeedingSpecializationSystems`) stamps every entity of the main world's
//   `EntitiesNeedingSpecialization<M>` with the system's run tick and the current
//   `extraction_tick`.
// - `sweep_entities_needing_specialization<M>` (after the extractions, before the late instance
//   sweep) forgets an entity that lost its `MeshMaterial3d<M>` or was despawned: its pair and its
//   cached pipelines in every view of the material, prepass and shadow caches. An entity stamped in
//   this same extraction (its `instances_tick` is the current `extraction_tick`, as after a switch
//   to another material type) is left as it is.
//
// `marked_tick` is a render-world change tick; `instances_tick` counts extractions. The two are
// never compared with each other.

#include "kelvra_pbr/material.hpp"
#include "kelvra_pbr/material/pipeline_cache.hpp"
#include "kelvra_pbr/material/specialization_tracking.hpp"
#include "kelvra_pbr/mesh_material.hpp"
#include "kelvra_pbr/prepass/specialized_prepass_cache.hpp"
#include "kelvra_pbr/render/light/specialized_shadow_cache.hpp"

#include <kelvra_ecs/change_detection/change_detection.hpp>
#include <kelvra_ecs/change_detection/tick.hpp>
#include <kelvra_ecs/component/removed_components_param.hpp>
#include <kelvra_ecs/entity/entity.hpp>
#include <kelvra_ecs/query/query_param.hpp>
#include <kelvra_ecs/system/system_param.hpp>
#include <kelvra_render/extract_param.hpp>
#include <kelvra_render/main_entity.hpp>
#include <kelvra_render/view/view.hpp>

#include <optional>
#include <span>

namespace kelvra_pbr::material {

struct EntitySpecializationTickPair {
  // The render world's run tick of the extraction system that last listed the entity.
  kelvra_ecs::Tick marked_tick{};
  // The `extraction_tick` of `RenderMaterialInstances` when the pair was written.
  kelvra_ecs::Tick instances_tick{};
  friend constexpr bool operator==(EntitySpecializationTickPair,
                                   EntitySpecializationTickPair) noexcept = default;
};

// Render-world resource: every listed entity's specialization ticks, for all material types.
struct EntitySpecializationTicks {
  kelvra_render::sync_world::MainEntityHashMap<EntitySpecializationTickPair> entity_ticks;

  // The entity's pair; null when it was never listed or has been forgotten.
  [[nodiscard]] const EntitySpecializationTickPair* get(kelvra_render::MainEntity entity) const noexcept;

  // Whether a pipeline the entity got at `cached_tick` in a view whose key changed at `view_tick`
  // is out of date at `now`: the view's key or the entity's listing is newer. An entity without
  // ticks (listed after this frame's check ran) counts as listed this run.
  [[nodiscard]] bool needs_specialization(kelvra_render::MainEntity entity, kelvra_ecs::Tick cached_tick,
                                          kelvra_ecs::Tick view_tick, kelvra_ecs::Tick now) const {
    if (view_tick.is_more_recent(cached_tick, now)) return true;
    const auto found = entity_ticks.find(entity);
    return found == entity_ticks.end() || found->second.marked_tick.is_more_recent(cached_tick, now);
  }
};

using ExtractedViewsQuery = kelvra_ecs::Query<const kelvra_render::view::ExtractedView&>;

// Writes the pair (marked_tick, instances_tick) of every listed entity, replacing what it held.
// An empty list leaves the resource untouched.
void stamp_entities_needing_specialization(std::span<const kelvra_ecs::Entity> listed,
                                           kelvra_ecs::ResMut<EntitySpecializationTicks>& ticks,
                                           kelvra_ecs::Tick marked_tick, kelvra_ecs::Tick instances_tick);

// Forgets every reported entity not stamped in this extraction: its pair, and its pipelines in every
// view of `views` in each cache present.
void forget_removed_specializations(
    kelvra_ecs::RemovedComponentsRange removed, kelvra_ecs::Tick extraction_tick,
    kelvra_ecs::ResMut<EntitySpecializationTicks>& ticks,
    kelvra_ecs::ResMut<SpecializedMaterialPipelineCache>& material_cache,
    std::optional<kelvra_ecs::ResMut<prepass::SpecializedPrepassMaterialPipelineCache>>& prepass_cache,
    std::optional<kelvra_ecs::ResMut<render::light::SpecializedShadowMaterialPipelineCache>>& shadow_cache,
    ExtractedViewsQuery& views);

template <class M>
void extract_entities_needs_specialization(
    kelvra_render::Extract<kelvra_ecs::Res<EntitiesNeedingSpecialization<M>>> entities_needing_specialization,
    kelvra_ecs::ResMut<EntitySpecializationTicks> ticks, kelvra_ecs::Res<RenderMaterialInstances> instances,
    kelvra_ecs::SystemChangeTick change_tick) {
  stamp_entities_needing_specialization(entities_needing_specialization->marked_entities, ticks,
                                        change_tick.this_run(), instances->extraction_tick);
}

template <class M>
void sweep_entities_needing_specialization(
    kelvra_ecs::ResMut<EntitySpecializationTicks> ticks,
    kelvra_render::Extract<kelvra_ecs::RemovedComponents<mesh_material::MeshMaterial3d<M>>> removed,
    kelvra_ecs::ResMut<SpecializedMaterialPipelineCache> material_cache,
    std::optional<kelvra_ecs::ResMut<prepass::SpecializedPrepassMaterialPipelineCache>> prepass_cache,
    std::optional<kelvra_ecs::ResMut<render::light::SpecializedShadowMaterialPipelineCache>> shadow_cache,
    kelvra_ecs::Res<RenderMaterialInstances> instances, ExtractedViewsQuery views) {
  forget_removed_specializations(removed->read(), instances->extraction_tick, ticks, material_cache,
                                 prepass_cache, shadow_cache, views);
}

}  // namespace kelvra_pbr::material
