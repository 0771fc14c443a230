/*
 * Wraps a system or a set as a schedule node with no ordering and no conditions.
 */
#include "kelvra_ecs/schedule_config.hpp"

#include <platform/base/panic.hpp>

namespace kelvra_ecs {

ScheduleConfig<BoxedSystem> into_config(BoxedSystem system) {
  // Read the sets before the system is moved from below.
  GraphInfo metadata{system->default_system_sets(), {}, {}};
  return ScheduleConfig<BoxedSystem>{std::move(system), std::move(metadata), {}};
}

ScheduleConfig<Interned<SystemSet>> into_config(Interned<SystemSet> set) {
  if (set->system_type()) platform::base::panic("configuring system type sets is not allowed");
  return ScheduleConfig<Interned<SystemSet>>{set, {}, {}};
}

}  // namespace kelvra_ecs
