#pragma once

// The per-type `ExtractSchedule` systems of a material type, module kelvra_pbr::material.
//
// For every material type: its instance extraction in `MaterialExtractionSystems` and its tick
// extraction in `MaterialExtractEntitiesNeedingSpecializationSystems`; its instance sweep after the
// first set, and its specialization sweep after both sets and after the camera extraction (so this
// frame's views are there); both sweeps before the one `late_sweep_material_instances`, which ends
// the extraction. The sets are shared, so every type's extraction runs before any type's sweep.

#include "kelvra_pbr/material/instances.hpp"
#include "kelvra_pbr/material/labels.hpp"
#include "kelvra_pbr/material/render_specialization_tracking.hpp"

#include <kelvra_app/sub_app.hpp>
#include <kelvra_ecs/label/label.hpp>
#include <kelvra_ecs/schedule/schedule_config.hpp>
#include <kelvra_ecs/schedule/schedule_set.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_render/render_app.hpp>

namespace kelvra_pbr::material {

// The set of the render side's camera extraction.
[[nodiscard]] kelvra_ecs::Interned<kelvra_ecs::SystemSet> camera_extraction_set();

template <class M>
void add_material_extraction_systems(kelvra_app::SubApp& render_app) {
  using kelvra_ecs::into_configs;
  using kelvra_ecs::into_system;
  const auto late_sweep = kelvra_ecs::system_type_set<&late_sweep_material_instances>();
  render_app.add_systems(
      kelvra_render::ExtractSchedule{},
      into_configs(into_system<&extract_mesh_materials<M>>()).in_set(MaterialExtractionSystems{}));
  render_app.add_systems(kelvra_render::ExtractSchedule{},
                         into_configs(into_system<&early_sweep_material_instances<M>>())
                             .after(MaterialExtractionSystems{})
                             .before(late_sweep));
  render_app.add_systems(kelvra_render::ExtractSchedule{},
                         into_configs(into_system<&extract_entities_needs_specialization<M>>())
                             .in_set(MaterialExtractEntitiesNeedingSpecializationSystems{}));
  render_app.add_systems(kelvra_render::ExtractSchedule{},
                         into_configs(into_system<&sweep_entities_needing_specialization<M>>())
                             .after(MaterialExtractEntitiesNeedingSpecializationSystems{})
                             .after(MaterialExtractionSystems{})
                             .after(camera_extraction_set())
                             .before(late_sweep));
}

}  // namespace kelvra_pbr::material
