/*
 * Hooks the wall clock into the app: build sets up the resource and the system, and the system
 * feeds it steady_clock, which never runs backwards.
 */
#include "kelvra_time/time_plugin.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_ecs/into_system.hpp>

#include <chrono>

namespace kelvra_time {

void TimePlugin::build(kelvra_app::App& app) {
  app.init_resource<Time<Real>>();
  app.add_systems(kelvra_app::First{}, kelvra_ecs::into_system<&time_system>());
}

void time_system(kelvra_ecs::ResMut<Time<Real>> real_time) {
  real_time->update_with_instant(std::chrono::steady_clock::now());
}

}  // namespace kelvra_time
