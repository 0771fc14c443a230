/*
 * Enters the generic, real, virtual and fixed clocks into a type registry, one instantiation at a
 * time.
 */
#include "kelvra_time/time_reflect.hpp"

namespace kelvra_time {

void register_clock_types(kelvra_reflect::TypeRegistry& registry) {
  registry.register_type<Time<>>();
  registry.register_type<Time<Real>>();
  registry.register_type<Time<Virtual>>();
  registry.register_type<Time<Fixed>>();
}

}  // namespace kelvra_time
