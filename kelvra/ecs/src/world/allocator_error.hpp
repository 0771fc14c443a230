#pragma once

#include <platform/base/panic.hpp>

#include <new>
#include <string_view>

namespace kelvra_ecs::detail {

// Ends the program with "Aborting due to allocator error". For an allocation
// that fails after a step that cannot be taken back: a hook or observer that
// ran, a queued command that was applied, a command queue half moved.
[[noreturn]] void end_program_on_allocator_error() noexcept;

inline constexpr std::string_view ALLOCATOR_ERROR = "Aborting due to allocator error";

// Runs `step`; an allocation failure escaping it ends the program, while any
// other exception (another panic) goes on to the caller. A table that cannot
// grow panics with the allocator message, which counts as such a failure.
// Out-of-line callers only: the handlers stay off the hot paths.
template <class F>
void or_end_program_on_bad_alloc(F&& step) {
  try {
    step();
  } catch (const std::bad_alloc&) {
    end_program_on_allocator_error();
  } catch (const platform::base::Panic& panic) {
    if (panic.message() == ALLOCATOR_ERROR) end_program_on_allocator_error();
    throw;
  }
}

}  // namespace kelvra_ecs::detail
