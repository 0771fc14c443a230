/*
 * Panics with a message naming the component when one query asks for it in conflicting ways:
 * shared beside exclusive access, or exclusive access that is not unique.
 */
#include "kelvra_ecs/query/query_data.hpp"

#include <platform/base/panic.hpp>

#include <fmt/format.h>

namespace kelvra_ecs {

void panic_shared_access_conflict(DebugName component) {
  platform::base::panic(fmt::format(
      "&{} conflicts with a previous access in this query. Shared access cannot coincide with exclusive access.",
      component));
}

void panic_exclusive_access_conflict(DebugName component) {
  platform::base::panic(
      fmt::format("&mut {} conflicts with a previous access in this query. Mutable component access must be unique.",
                  component));
}

}  // namespace kelvra_ecs
