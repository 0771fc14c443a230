#pragma once

#include "kelvra_time/real.hpp"
#include "kelvra_time/time.hpp"

#include <kelvra_app/plugin.hpp>
#include <kelvra_ecs/change_detection.hpp>

namespace kelvra_time {

// Keeps the wall clock: inserts Time<Real> unless the world holds one and
// adds time_system to First, which updates it from the monotonic clock once
// per frame.
//
// It does no more than that yet. There is no virtual (game) clock, no fixed
// clock and no fixed-step loop, so nothing runs fixed-step schedules; it does
// not gate message updates on fixed steps (the message registry is left as it
// is, so message updates run every frame); and there is no channel through
// which a render side could send frame instants.
struct TimePlugin : kelvra_app::PluginBase<TimePlugin> {
  void build(kelvra_app::App& app) override;
};

// Updates Time<Real> with the current monotonic instant.
void time_system(kelvra_ecs::ResMut<Time<Real>> real_time);

}  // namespace kelvra_time
