#pragma once

// The main-world half of material change tracking, module kelvra_pbr::material.
//
// Per material type M, two `PostUpdate` systems turn changes of a mesh's material into work for the
// render side:
//
// - `mark_meshes_as_changed_if_their_materials_changed<M>` marks the `Mesh3d` of every entity whose
//   `MeshMaterial3d<M>` changed, or whose material asset changed, as changed (value untouched), so
//   that mesh-side systems watching `Changed<Mesh3d>` pick the entity up again.
// - `check_entities_needing_specialization<M>` refills `EntitiesNeedingSpecialization<M>` with the
//   entities holding a `MeshMaterial3d<M>` whose mesh, mesh asset, material component or material
//   asset changed since its last run. The query is walked in parallel batches on the compute task
//   pool; each worker appends to its own list, and the lists are merged after the scope ends, so
//   the order of the result is not defined.
//
// Asset changes are seen through `AssetChanged`, which compares against the asset system's change
// record; both systems therefore see this frame's asset edits only when they run after
// `AssetEventSystems`.

#include "kelvra_pbr/mesh_material.hpp"
// The asset-change filters name the component by its reflected path: every user sees the same one.
#include "kelvra_pbr/reflect/mesh_material.hpp"

#include <kelvra_asset/asset_changed.hpp>
#include <kelvra_ecs/change_detection/change_detection.hpp>
#include <kelvra_ecs/entity/entity.hpp>
#include <kelvra_ecs/query/query_filter.hpp>
#include <kelvra_ecs/query/query_par_iter.hpp>
#include <kelvra_ecs/query/query_param.hpp>
#include <kelvra_ecs/system/system_param.hpp>
#include <kelvra_mesh/components.hpp>
#include <kelvra_tasks/parallel.hpp>
#include <kelvra_tasks/task_pool.hpp>
#include <kelvra_tasks/usages.hpp>

#include <tuple>
#include <vector>

namespace kelvra_pbr::material {

// Main-world resource: the entities of material type M whose mesh or material changed this frame,
// gathered for re-specialization. Refilled every frame; order is not meaningful, and an entity may
// be listed twice when a second system appends to the list.
template <class M>
struct EntitiesNeedingSpecialization {
  std::vector<kelvra_ecs::Entity> marked_entities;
};

// The entities whose `Mesh3d` is marked because their material of type M changed.
template <class M>
using MaterialChangedMeshesQuery =
    kelvra_ecs::Query<kelvra_ecs::Mut<kelvra_mesh::Mesh3d>,
                      kelvra_ecs::Or<kelvra_ecs::Changed<mesh_material::MeshMaterial3d<M>>,
                                     kelvra_asset::AssetChanged<mesh_material::MeshMaterial3d<M>>>>;

// The entities of material type M whose pipelines are specialized again. An entity without `Mesh3d`
// still matches through its material terms.
template <class M>
using EntitiesNeedingSpecializationQuery =
    kelvra_ecs::Query<kelvra_ecs::Entity,
                      std::tuple<kelvra_ecs::Or<kelvra_ecs::Changed<kelvra_mesh::Mesh3d>,
                                                kelvra_asset::AssetChanged<kelvra_mesh::Mesh3d>,
                                                kelvra_ecs::Changed<mesh_material::MeshMaterial3d<M>>,
                                                kelvra_asset::AssetChanged<mesh_material::MeshMaterial3d<M>>>,
                                 kelvra_ecs::With<mesh_material::MeshMaterial3d<M>>>>;

// One entity list per worker thread of a check; every list is empty between runs.
using SpecializationEntityLists = kelvra_tasks::Parallel<std::vector<kelvra_ecs::Entity>>;

// Moves every per-thread list into `out`, after what it holds: room for the total is made once,
// then the lists are appended in slot order and left empty.
void drain_specialization_entity_lists(SpecializationEntityLists& lists,
                                       std::vector<kelvra_ecs::Entity>& out);

template <class M>
void mark_meshes_as_changed_if_their_materials_changed(MaterialChangedMeshesQuery<M> meshes) {
  meshes.for_each([](kelvra_ecs::Mut<kelvra_mesh::Mesh3d> mesh) { mesh.set_changed(); });
}

// The body of `check_entities_needing_specialization<M>`, walking the query on `pool` (on the
// calling thread when the pool has fewer than two workers).
template <class M>
void check_entities_needing_specialization_in(const kelvra_tasks::TaskPool& pool,
                                              EntitiesNeedingSpecializationQuery<M>& needing_specialization,
                                              SpecializationEntityLists& lists,
                                              EntitiesNeedingSpecialization<M>& out) {
  out.marked_entities.clear();
  needing_specialization.par_iter().with_pool(pool).for_each_init(
      [&lists] { return lists.borrow_local_mut(); },
      [](SpecializationEntityLists::Borrow& list, kelvra_ecs::Entity entity) { list->push_back(entity); });
  drain_specialization_entity_lists(lists, out.marked_entities);
}

template <class M>
void check_entities_needing_specialization(EntitiesNeedingSpecializationQuery<M> needing_specialization,
                                           kelvra_ecs::Local<SpecializationEntityLists> lists,
                                           kelvra_ecs::ResMut<EntitiesNeedingSpecialization<M>> out) {
  const kelvra_tasks::TaskPool& pool =
      kelvra_tasks::ComputeTaskPool::get_or_init([] { return kelvra_tasks::TaskPool(); });
  check_entities_needing_specialization_in<M>(pool, needing_specialization, *lists, out.get_mut());
}

}  // namespace kelvra_pbr::material
