/*
 * Prints one fixed line to stderr, flushes it, then aborts without unwinding the stack.
 */
#include "world/allocator_error.hpp"

#include <cstdio>
#include <cstdlib>

namespace kelvra_ecs::detail {

void end_program_on_allocator_error() noexcept {
  std::fputs("Aborting due to allocator error\n", stderr);
  std::fflush(stderr);
  std::abort();
}

}  // namespace kelvra_ecs::detail
