/*
 * Wraps a system or set in a config that starts without conditions, and merges ambiguity
 * exemptions into a config's graph info.
 */
#include "kelvra_ecs/schedule/schedule_config.hpp"

#include <platform/base/panic.hpp>

namespace kelvra_ecs {

ScheduleConfig<BoxedSystem> into_config(BoxedSystem system) {
  // Built before the system is moved into the config, while the pointer still holds it.
  GraphInfo metadata{system->default_system_sets(), {}, {}};
  return ScheduleConfig<BoxedSystem>{std::move(system), std::move(metadata), {}};
}

ScheduleConfig<Interned<SystemSet>> into_config(Interned<SystemSet> set) {
  if (set->system_type()) platform::base::panic("configuring system type sets is not allowed");
  return ScheduleConfig<Interned<SystemSet>>{set, {}, {}};
}

void ambiguous_with(GraphInfo& info, Interned<SystemSet> set) {
  std::variant<Ambiguity::Check, Ambiguity::IgnoreWithSet, Ambiguity::IgnoreAll>& value = info.ambiguous_with.value;
  if (std::holds_alternative<Ambiguity::Check>(value)) {
    // Check turns into a one-set list, later calls append to it, and IgnoreAll stays, being wider
    // already.
    value = Ambiguity::IgnoreWithSet{{set}};
  } else if (auto* with = std::get_if<Ambiguity::IgnoreWithSet>(&value)) {
    with->sets.push_back(set);
  }
}

}  // namespace kelvra_ecs
