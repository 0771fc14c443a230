/*
 * Removes the material entries of entities that lost a component, sparing those written during the
 * current extraction. The two are told apart by comparing an entry's `written_tick` with the
 * shared `extraction_tick`, which the late sweep advances once it is done.
 */
#include "kelvra_pbr/material/instances.hpp"

#include <kelvra_ecs/schedule/schedule_config.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_render/render_app.hpp>

namespace kelvra_pbr::material {

void sweep_material_instances(kelvra_ecs::ResMut<RenderMaterialInstances>& instances,
                              kelvra_ecs::RemovedComponentsRange removed) {
  // Reads go through `get`, and `get_mut` is called only for a real erase, so a sweep that removes
  // nothing does not mark the resource as changed.
  const RenderMaterialInstances& current = instances.get();
  const kelvra_ecs::Tick extraction_tick = current.extraction_tick;
  for (const kelvra_ecs::Entity entity : removed) {
    const kelvra_render::MainEntity main{entity};
    const RenderMaterialInstance* instance = current.get(main);
    // Written in this extraction: another material type (or a new component) took the entity over.
    if (instance == nullptr || instance->written_tick == extraction_tick) continue;
    instances.get_mut().entity_materials.erase(main);
  }
}

void late_sweep_material_instances(
    kelvra_ecs::ResMut<RenderMaterialInstances> instances,
    kelvra_render::Extract<kelvra_ecs::RemovedComponents<kelvra_mesh::Mesh3d>> removed) {
  sweep_material_instances(instances, removed->read());
  RenderMaterialInstances& out = instances.get_mut();
  // Has to follow the sweep: at tick 7, entries written with 7 survive it, and with the tick at 8
  // a later removal can drop them.
  out.extraction_tick = kelvra_ecs::Tick{out.extraction_tick.get() + 1U};
}

void add_late_sweep_material_instances(kelvra_app::SubApp& render_app) {
  render_app.add_systems(kelvra_render::ExtractSchedule{},
                         kelvra_ecs::into_system<&late_sweep_material_instances>());
}

}  // namespace kelvra_pbr::material
