/*
 * Adds each frame's virtual step to the fixed clock's overstep and runs the FixedMain schedule
 * once for each whole timestep held there, with the generic clock showing fixed time during the
 * steps and virtual time again afterwards.
 */
#include "kelvra_time/fixed_main_loop.hpp"

#include "kelvra_time/time.hpp"

#include <kelvra_app/main_schedule.hpp>
#include <kelvra_ecs/schedule/schedule.hpp>
#include <kelvra_ecs/world/world.hpp>

namespace kelvra_time::fixed {

void run_fixed_main_schedule(kelvra_ecs::World& world) {
  const Duration delta = world.resource<Time<Virtual>>().delta();
  world.resource_mut<Time<Fixed>>().add_to_overstep(delta);
  // A world without FixedMain runs no steps; the overstep waits for one.
  (void)world.try_schedule_scope(kelvra_app::FixedMain{}.intern(),
                                 [](kelvra_ecs::World& w, kelvra_ecs::Schedule& schedule) {
                                   // expend takes one timestep off the overstep, so the copy made
                                   // after it shows the step about to run; a remainder shorter
                                   // than a timestep stays for later frames.
                                   while (w.resource_mut<Time<Fixed>>().expend()) {
                                     w.resource_mut<Time<>>() = w.resource<Time<Fixed>>().to_generic_clock();
                                     schedule.run(w);
                                   }
                                 });
  world.resource_mut<Time<>>() = world.resource<Time<Virtual>>().to_generic_clock();
}

void signal_message_update_system(std::optional<kelvra_ecs::ResMut<kelvra_ecs::MessageRegistry>> registry) {
  if (registry) (*registry)->state = kelvra_ecs::MessageUpdateState::Ready;
}

}  // namespace kelvra_time::fixed
