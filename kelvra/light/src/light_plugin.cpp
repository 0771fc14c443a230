/*
 * Registers the light resources and places the light systems in PostUpdate, ordered through sets
 * and through references to single systems. Two paths run through the schedule: directional lights
 * go from clearing to building cascades and then to frusta, while point and spot lights wait for
 * cluster assignment before their frusta are computed. Both paths meet in the mesh visibility
 * checks, which need finished frusta. Transform propagation, camera updates and the camera
 * visibility check feed these steps.
 */
#include "kelvra_light/light_plugin.hpp"

#include "kelvra_light/ambient_light.hpp"
#include "kelvra_light/cluster/add_clusters.hpp"
#include "kelvra_light/cluster/assign.hpp"
#include "kelvra_light/cluster/visible_objects.hpp"
#include "kelvra_light/directional_light.hpp"
#include "kelvra_light/point_light.hpp"
#include "kelvra_light/shadow_caster_visibility.hpp"
#include "kelvra_light/simulation_light_systems.hpp"
#include "kelvra_light/spot_light.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_camera/camera_update_systems.hpp>
#include <kelvra_camera/visibility/visibility.hpp>
#include <kelvra_ecs/schedule/schedule_config.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_transform/plugins.hpp>

namespace kelvra_light {

void LightPlugin::build(kelvra_app::App& app) {
  using kelvra_camera::CameraUpdateSystems;
  using kelvra_camera::visibility::VisibilitySystems;
  using kelvra_ecs::into_configs;
  using kelvra_ecs::into_system;
  using kelvra_ecs::system_type_set;
  using kelvra_transform::TransformSystems;
  using Sets = SimulationLightSystems;

  // update_point_light_frusta takes this resource as a Res parameter, so it has to exist before
  // PostUpdate first runs.
  app.init_resource<cluster::GlobalVisibleClusterableObjects>();
  app.init_resource<AmbientLight>();
  app.init_resource<DirectionalLightShadowMap>();
  app.init_resource<PointLightShadowMap>();

  const Sets cascades(Sets::UpdateDirectionalLightCascades);
  const Sets light_visibility(Sets::CheckLightVisibility);
  // Both sets are declared ambiguous with themselves, so members that touch the same data are not
  // reported as conflicting. This adds no order: clearing before building inside the cascade set
  // still has to be stated on the system itself.
  app.configure_sets(kelvra_app::PostUpdate{}, into_configs(cascades).ambiguous_with(cascades));
  app.configure_sets(kelvra_app::PostUpdate{}, into_configs(light_visibility).ambiguous_with(light_visibility));

  // Not chained: every ordering is the entry's own. `AddClusters` before `AssignLightsToClusters`
  // is left to the renderer's root plugin.
  const TransformSystems propagate(TransformSystems::Propagate);
  const VisibilitySystems check_visibility(VisibilitySystems::CheckVisibility);
  // Position in this group carries no meaning, so build_directional_light_cascades can stand last
  // and still run before the directional frusta, which wait for the whole cascade set. It names
  // neither propagation nor the camera update, and gets both by running after the clear system.
  // Without that edge, cascades could be built from stale transforms or cleared after being built.
  // The directional and spot frusta systems have no order between them, hence the ambiguity mark.
  app.add_systems(
      kelvra_app::PostUpdate{},
      kelvra_ecs::group(
          // Cascades are built from the corrected size of the same frame.
          into_configs(into_system<&validate_shadow_map_size>())
              .before(system_type_set<&build_directional_light_cascades>()),
          into_configs(into_system<&cluster::add_clusters>())
              .in_set(Sets(Sets::AddClusters))
              .after(CameraUpdateSystems{}),
          into_configs(into_system<&assign_objects_to_clusters>())
              .in_set(Sets(Sets::AssignLightsToClusters))
              .after(propagate)
              .after(check_visibility)
              .after(CameraUpdateSystems{}),
          into_configs(into_system<&clear_directional_light_cascades>())
              .in_set(cascades)
              .after(propagate)
              .after(CameraUpdateSystems{}),
          into_configs(into_system<&update_directional_light_frusta>())
              .in_set(Sets(Sets::UpdateLightFrusta))
              .after(check_visibility)
              .after(propagate)
              .after(cascades)
              .ambiguous_with(system_type_set<&update_spot_light_frusta>()),
          // Point and spot lights are handled only once the assignment has listed them for a view.
          into_configs(into_system<&update_point_light_frusta>())
              .in_set(Sets(Sets::UpdateLightFrusta))
              .after(propagate)
              .after(Sets(Sets::AssignLightsToClusters)),
          into_configs(into_system<&update_spot_light_frusta>())
              .in_set(Sets(Sets::UpdateLightFrusta))
              .after(propagate)
              .after(Sets(Sets::AssignLightsToClusters)),
          // The casters make meshes visible before the newly hidden ones are marked invisible.
          kelvra_ecs::group(into_system<&check_dir_light_mesh_visibility>(),
                            into_system<&check_point_light_mesh_visibility>())
              .in_set(light_visibility)
              .after(VisibilitySystems(VisibilitySystems::CalculateBounds))
              .after(propagate)
              .after(Sets(Sets::UpdateLightFrusta))
              .after(check_visibility)
              .before(VisibilitySystems(VisibilitySystems::MarkNewlyHiddenEntitiesInvisible)),
          into_configs(into_system<&build_directional_light_cascades>())
              .in_set(cascades)
              .after(system_type_set<&clear_directional_light_cascades>())));
}

}  // namespace kelvra_light
