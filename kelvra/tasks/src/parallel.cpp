/*
 * Turns a conflicting borrow of the calling thread's value into a panic.
 */
#include "kelvra_tasks/parallel.hpp"

#include <platform/base/panic.hpp>

namespace kelvra_tasks::detail {

void panic_parallel_already_borrowed() {
  platform::base::panic("the calling thread's value of this Parallel is already borrowed");
}

}  // namespace kelvra_tasks::detail
