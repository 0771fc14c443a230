#pragma once

// `SimulationLightSystems`: the light module's system sets in PostUpdate, in the order in which they
// run: cameras gain their clusters, lights are assigned to clusters, directional-light cascades are
// rebuilt, light frusta follow, and light visibility is checked.

#include <kelvra_ecs/schedule/schedule_set.hpp>

#include <string_view>

namespace kelvra_light {

struct SimulationLightSystems : kelvra_ecs::SystemSetEnumBase<SimulationLightSystems> {
  enum Variant {
    AddClusters,
    AssignLightsToClusters,
    UpdateDirectionalLightCascades,
    UpdateLightFrusta,
    CheckLightVisibility,
  };
  static constexpr std::string_view NAMES[] = {"AddClusters", "AssignLightsToClusters",
                                               "UpdateDirectionalLightCascades", "UpdateLightFrusta",
                                               "CheckLightVisibility"};
  using EnumLabelBase::EnumLabelBase;
};

}  // namespace kelvra_light
