#pragma once

// Lightmap changes as specialization work, module kelvra_pbr::material.
//
// A mesh's pipeline key carries whether it is lightmapped and whether its lightmap is sampled
// bicubically, so an entity whose `Lightmap` is added, changed or removed needs its pipelines
// specialized again, although neither its mesh nor its material changed.
// `check_lightmap_entities_needing_specialization<M>` appends such entities of material type M to
// `EntitiesNeedingSpecialization<M>`; it runs in `PostUpdate` after
// `check_entities_needing_specialization<M>`, which empties the list first. An entity may end up
// listed twice; the render side stamps it the same either way.

#include "kelvra_pbr/lightmap.hpp"
#include "kelvra_pbr/material/specialization_tracking.hpp"
#include "kelvra_pbr/mesh_material.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_ecs/change_detection/change_detection.hpp>
#include <kelvra_ecs/component/removed_components_param.hpp>
#include <kelvra_ecs/entity/entity.hpp>
#include <kelvra_ecs/query/query_filter.hpp>
#include <kelvra_ecs/query/query_param.hpp>
#include <kelvra_ecs/schedule/schedule_config.hpp>
#include <kelvra_ecs/system/into_system.hpp>

#include <tuple>

namespace kelvra_pbr::material {

// Entities of material type M whose lightmap was added or changed.
template <class M>
using LightmapChangedQuery =
    kelvra_ecs::Query<kelvra_ecs::Entity, std::tuple<kelvra_ecs::Changed<lightmap::Lightmap>,
                                                     kelvra_ecs::With<mesh_material::MeshMaterial3d<M>>>>;
// Entities of material type M, to tell which lost lightmaps still belong to M.
template <class M>
using MaterialEntitiesQuery =
    kelvra_ecs::Query<kelvra_ecs::Entity, kelvra_ecs::With<mesh_material::MeshMaterial3d<M>>>;

template <class M>
void check_lightmap_entities_needing_specialization(
    LightmapChangedQuery<M> changed, kelvra_ecs::RemovedComponents<lightmap::Lightmap> removed,
    MaterialEntitiesQuery<M> with_material, kelvra_ecs::ResMut<EntitiesNeedingSpecialization<M>> out) {
  changed.for_each([&](kelvra_ecs::Entity entity) { out.get_mut().marked_entities.push_back(entity); });
  for (const kelvra_ecs::Entity entity : removed.read()) {
    if (with_material.contains(entity)) out.get_mut().marked_entities.push_back(entity);
  }
}

// Adds the lightmap check of M to `PostUpdate`, after M's own specialization check.
template <class M>
void add_lightmap_specialization_check(kelvra_app::App& app) {
  app.add_systems(
      kelvra_app::PostUpdate{},
      kelvra_ecs::into_configs(kelvra_ecs::into_system<&check_lightmap_entities_needing_specialization<M>>())
          .after(kelvra_ecs::system_type_set<&check_entities_needing_specialization<M>>()));
}

}  // namespace kelvra_pbr::material
