#pragma once

#include "kelvra_ecs/schedule/schedule_node.hpp"

namespace kelvra_ecs::schedule_detail {

// Panics with "System with key {key} does not exist in the schedule".
[[noreturn]] void panic_missing_system(SystemKey key);

}  // namespace kelvra_ecs::schedule_detail
