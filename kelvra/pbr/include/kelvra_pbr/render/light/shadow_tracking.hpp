#pragma once

// Shadow-caster marker changes as specialization work, module kelvra_pbr::render::light.
//
// Whether a mesh casts shadows decides whether it gets shadow pipelines, so a mesh whose
// `NotShadowCaster` is added, mutated or removed needs its pipelines specialized again although
// neither its mesh nor its material changed. `check_light_entities_needing_specialization<M>`
// appends such meshes of material type M to `EntitiesNeedingSpecialization<M>`, from where the
// material extraction stamps them in `EntitySpecializationTicks`.
//
// `MaterialPlugin<M>` adds it to `PostUpdate` after `check_entities_needing_specialization<M>`
// (which empties the list first), and only when M's shadows are on. Each run, the changed markers
// of M's meshes in query order, then the marker removals not read before, in message order, of
// entities that still hold a `MeshMaterial3d<M>`: a mesh despawned with its marker adds nothing.
// An entity may end up listed more than once. The list is marked changed only when something was
// appended.

#include "kelvra_pbr/material/specialization_tracking.hpp"
#include "kelvra_pbr/mesh_material.hpp"

#include <kelvra_ecs/change_detection/change_detection.hpp>
#include <kelvra_ecs/component/removed_components_param.hpp>
#include <kelvra_ecs/entity/entity.hpp>
#include <kelvra_ecs/query/query_filter.hpp>
#include <kelvra_ecs/query/query_param.hpp>
#include <kelvra_light/shadow_settings.hpp>

#include <tuple>

namespace kelvra_pbr::render::light {

// Meshes of material type M whose `NotShadowCaster` was added or mutated since the last run.
template <class M>
using ShadowCasterChangedQuery =
    kelvra_ecs::Query<kelvra_ecs::Entity, std::tuple<kelvra_ecs::Changed<kelvra_light::NotShadowCaster>,
                                                     kelvra_ecs::With<mesh_material::MeshMaterial3d<M>>>>;
// Meshes of material type M, to tell which lost markers still belong to M.
template <class M>
using ShadowCasterMaterialQuery =
    kelvra_ecs::Query<kelvra_ecs::Entity, kelvra_ecs::With<mesh_material::MeshMaterial3d<M>>>;

template <class M>
void check_light_entities_needing_specialization(
    ShadowCasterChangedQuery<M> needs_specialization, ShadowCasterMaterialQuery<M> with_material,
    kelvra_ecs::ResMut<material::EntitiesNeedingSpecialization<M>> entities_needing_specialization,
    kelvra_ecs::RemovedComponents<kelvra_light::NotShadowCaster> removed) {
  needs_specialization.for_each([&](kelvra_ecs::Entity entity) {
    entities_needing_specialization.get_mut().marked_entities.push_back(entity);
  });
  for (const kelvra_ecs::Entity entity : removed.read()) {
    if (with_material.contains(entity))
      entities_needing_specialization.get_mut().marked_entities.push_back(entity);
  }
}

}  // namespace kelvra_pbr::render::light
