/*
 * Schedules update_frusta in PostUpdate, as a member of the UpdateFrusta set and after transform
 * propagation. Without that order the system could run on global transforms that the current pass
 * has not yet brought up to date.
 */
#include "kelvra_camera/projection/projection_plugin.hpp"

#include "kelvra_camera/visibility/update_frusta.hpp"
#include "kelvra_camera/visibility/visibility.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_ecs/schedule/schedule_config.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_transform/plugins.hpp>

namespace kelvra_camera::projection {

void CameraProjectionPlugin::build(kelvra_app::App& app) {
  using visibility::VisibilitySystems;
  app.add_systems(
      kelvra_app::PostUpdate{},
      kelvra_ecs::into_configs(kelvra_ecs::into_system<&visibility::update_frusta>())
          .in_set(VisibilitySystems(VisibilitySystems::UpdateFrusta))
          .after(kelvra_transform::TransformSystems(kelvra_transform::TransformSystems::Propagate)));
}

}  // namespace kelvra_camera::projection
