#include "kelvra_ecs/world.hpp"

namespace kelvra_ecs {

void check_schedules_change_ticks(World&, Tick) {
  // filled by the schedules
}

}  // namespace kelvra_ecs
