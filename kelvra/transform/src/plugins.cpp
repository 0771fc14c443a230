/*
 * Schedules the three propagation systems through one helper template, once for PostStartup and
 * once for PostUpdate, so both schedules run them in the same order and set.
 */
#include "kelvra_transform/plugins.hpp"

#include "kelvra_transform/systems.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/schedule/schedule_config.hpp>

namespace kelvra_transform::plugins {

namespace {

template <class Label>
void add_propagation(kelvra_app::App& app, const Label& label) {
  // The chain matters: propagation picks its roots by the markers that mark_dirty_trees stamps, so
  // running it first would miss the moves made just before.
  app.add_systems(label, kelvra_ecs::group(kelvra_ecs::into_system<&systems::mark_dirty_trees>(),
                                           kelvra_ecs::into_system<&systems::propagate_parent_transforms>(),
                                           kelvra_ecs::into_system<&systems::sync_simple_transforms>())
                             .chain()
                             .in_set(TransformSystems(TransformSystems::Propagate)));
}

}  // namespace

void TransformPlugin::build(kelvra_app::App& app) {
  add_propagation(app, kelvra_app::PostStartup{});
  add_propagation(app, kelvra_app::PostUpdate{});
}

}  // namespace kelvra_transform::plugins
