#pragma once

#include <kelvra_ecs/change_detection/change_detection.hpp>
#include <kelvra_ecs/message/message.hpp>

#include <optional>

namespace kelvra_ecs {
class World;
}  // namespace kelvra_ecs

// The fixed-step loop: runs FixedMain once per whole timestep of virtual time
// and lets the message buffers swap only after a fixed step has run.
namespace kelvra_time::fixed {

// Exclusive system in RunFixedMainLoop: adds this frame's virtual step to the
// fixed clock's overstep, then runs FixedMain once per timestep the overstep
// holds, with the generic clock showing the fixed clock during each step and
// the virtual clock afterwards. Without a FixedMain schedule nothing runs and
// the overstep stays. A missing clock panics.
void run_fixed_main_schedule(kelvra_ecs::World& world);

// In FixedPostUpdate: marks the message registry, when there is one, as due
// for its next swap.
void signal_message_update_system(std::optional<kelvra_ecs::ResMut<kelvra_ecs::MessageRegistry>> registry);

}  // namespace kelvra_time::fixed

namespace kelvra_time {
using fixed::run_fixed_main_schedule;
using fixed::signal_message_update_system;
}  // namespace kelvra_time
