#pragma once

// `LightPlugin`: the light module's entry point in the main world.
//
// Its build initialises, each only when the world holds none yet, `GlobalVisibleClusterableObjects`
// (empty), `AmbientLight`, `DirectionalLightShadowMap` (2048) and `PointLightShadowMap` (1024). It
// then places the light systems in `PostUpdate`, in the sets of `SimulationLightSystems`:
//
// - `validate_shadow_map_size`, in no set, before `build_directional_light_cascades`;
// - `add_clusters` (AddClusters) after the camera update;
// - `assign_objects_to_clusters` (AssignLightsToClusters) after transform propagation, the camera
//   visibility check and the camera update;
// - `clear_directional_light_cascades` then `build_directional_light_cascades`
//   (UpdateDirectionalLightCascades) after propagation and the camera update;
// - `update_directional_light_frusta` (UpdateLightFrusta) after the camera visibility check,
//   propagation and the whole cascade set; `update_point_light_frusta` and
//   `update_spot_light_frusta` (UpdateLightFrusta) after propagation and the cluster assignment;
// - `check_dir_light_mesh_visibility` and `check_point_light_mesh_visibility`
//   (CheckLightVisibility) after the bounds calculation, propagation, every light frustum and the
//   camera visibility check, before newly hidden entities are marked invisible.
//
// The cascade set and the light-visibility set are each exempt from ambiguity reports among their
// own members, as are the directional and spot frusta systems; those exemptions order nothing.
// `AddClusters` is not ordered before `AssignLightsToClusters` here: the renderer's root plugin adds
// that chain. The build registers no types: the light types enter the registry from their start-up
// nodes.

#include <kelvra_app/plugin.hpp>

namespace kelvra_light {

struct LightPlugin : kelvra_app::PluginBase<LightPlugin> {
  void build(kelvra_app::App& app) override;
};

}  // namespace kelvra_light
