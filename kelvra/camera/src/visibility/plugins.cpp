#include "kelvra_camera/visibility/plugins.hpp"

#include "kelvra_camera/visibility/range.hpp"
#include "kelvra_camera/visibility/visibility.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_ecs/schedule/schedule_config.hpp>
#include <kelvra_ecs/system/into_system.hpp>

namespace kelvra_camera::visibility {

void VisibilityPlugin::build(kelvra_app::App&) {}

// The range table is rebuilt in the culling set, before the culling reads it.
void VisibilityRangePlugin::build(kelvra_app::App& app) {
  app.init_resource<VisibleEntityRanges>();
  app.add_systems(kelvra_app::PostUpdate{},
                  kelvra_ecs::into_configs(kelvra_ecs::into_system<&range::check_visibility_ranges>())
                      .in_set(VisibilitySystems(VisibilitySystems::CheckVisibility)));
}

}  // namespace kelvra_camera::visibility
