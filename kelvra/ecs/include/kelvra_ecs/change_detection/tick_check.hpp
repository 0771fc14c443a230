#pragma once

#include "kelvra_ecs/change_detection/tick.hpp"

namespace kelvra_ecs {

// Triggered by World::check_change_ticks once it has clamped every stored
// tick, carrying the change tick the maintenance ran at. Its global observers
// run; the engine registers none itself.
struct TickCheck {
  Tick tick;

  [[nodiscard]] Tick present_tick() const noexcept { return tick; }
};

}  // namespace kelvra_ecs
