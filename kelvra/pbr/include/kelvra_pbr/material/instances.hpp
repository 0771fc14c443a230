#pragma once

// Material instance extraction, module kelvra_pbr::material: the `ExtractSchedule` systems that
// keep `RenderMaterialInstances` (material.hpp) in step with the main world.
//
// - `extract_mesh_materials<M>` (in `MaterialExtractionSystems`) visits the entities whose
//   `ViewVisibility` or `MeshMaterial3d<M>` changed: a visible one gets its entry written, tagged
//   with the current `extraction_tick`; a hidden one loses its entry, whatever type wrote it.
// - `early_sweep_material_instances<M>` (after that set) drops the entries of entities that lost
//   their `MeshMaterial3d<M>` or were despawned.
// - `late_sweep_material_instances` (once, after every other material extraction system) drops the
//   entries of entities that lost their `Mesh3d` or were despawned, then advances
//   `extraction_tick`.
//
// Both sweeps keep an entry whose `written_tick` is the current `extraction_tick`: some material
// type's extraction wrote it in this very extraction, as when an entity switches from one material
// type to another in one frame.

#include "kelvra_pbr/material.hpp"
#include "kelvra_pbr/mesh_material.hpp"

#include <kelvra_app/sub_app.hpp>
#include <kelvra_camera/visibility/visibility.hpp>
#include <kelvra_ecs/change_detection/change_detection.hpp>
#include <kelvra_ecs/component/removed_components_param.hpp>
#include <kelvra_ecs/entity/entity.hpp>
#include <kelvra_ecs/query/query_filter.hpp>
#include <kelvra_ecs/query/query_param.hpp>
#include <kelvra_mesh/components.hpp>
#include <kelvra_render/extract_param.hpp>

#include <tuple>

namespace kelvra_pbr::material {

// The main-world entities of material type M whose visibility or material component changed.
template <class M>
using ExtractMeshMaterialsQuery =
    kelvra_ecs::Query<std::tuple<kelvra_ecs::Entity, const kelvra_camera::visibility::ViewVisibility&,
                                 const mesh_material::MeshMaterial3d<M>&>,
                      kelvra_ecs::Or<kelvra_ecs::Changed<kelvra_camera::visibility::ViewVisibility>,
                                     kelvra_ecs::Changed<mesh_material::MeshMaterial3d<M>>>>;

// Removes the entry of every listed entity unless this extraction wrote it.
void sweep_material_instances(kelvra_ecs::ResMut<RenderMaterialInstances>& instances,
                              kelvra_ecs::RemovedComponentsRange removed);

template <class M>
void extract_mesh_materials(kelvra_ecs::ResMut<RenderMaterialInstances> instances,
                            kelvra_render::Extract<ExtractMeshMaterialsQuery<M>> changed) {
  RenderMaterialInstances& out = instances.get_mut();
  const kelvra_ecs::Tick written_tick = out.extraction_tick;
  changed->for_each([&](kelvra_ecs::Entity entity,
                        const kelvra_camera::visibility::ViewVisibility& visibility,
                        const mesh_material::MeshMaterial3d<M>& material) {
    const kelvra_render::MainEntity main{entity};
    if (visibility.get()) {
      out.entity_materials.insert_or_assign(
          main, RenderMaterialInstance{material.handle.id().untyped(), written_tick});
    } else {
      out.entity_materials.erase(main);
    }
  });
}

template <class M>
void early_sweep_material_instances(
    kelvra_ecs::ResMut<RenderMaterialInstances> instances,
    kelvra_render::Extract<kelvra_ecs::RemovedComponents<mesh_material::MeshMaterial3d<M>>> removed) {
  sweep_material_instances(instances, removed->read());
}

void late_sweep_material_instances(
    kelvra_ecs::ResMut<RenderMaterialInstances> instances,
    kelvra_render::Extract<kelvra_ecs::RemovedComponents<kelvra_mesh::Mesh3d>> removed);

// Adds `late_sweep_material_instances` to `ExtractSchedule`; the root plugin calls this once for
// all material types.
void add_late_sweep_material_instances(kelvra_app::SubApp& render_app);

}  // namespace kelvra_pbr::material
