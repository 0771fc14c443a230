#include "kelvra_tasks/future.hpp"

#include "runtime.hpp"

namespace kelvra_tasks::detail {

namespace {

void* parker_waker_clone(void* data) noexcept { return data; }
void parker_waker_wake(void* data) noexcept { static_cast<Parker*>(data)->unpark(); }
void parker_waker_drop(void*) noexcept {}

constexpr WakerVTable PARKER_WAKER_VTABLE{&parker_waker_clone, &parker_waker_wake, &parker_waker_wake,
                                          &parker_waker_drop};

}  // namespace

Waker parker_waker(Parker* parker) noexcept { return Waker(&PARKER_WAKER_VTABLE, parker); }

void block_on_erased(void* state, bool (*poll)(void* state, Context& cx)) {
  Parker* parker = this_thread().parker;
  const Waker waker = parker_waker(parker);
  Context cx(waker);
  // A wake-up between a pending poll and the park leaves a token, so the
  // park returns at once and the future is polled again.
  while (!poll(state, cx)) parker->park_unless([] { return false; });
}

}  // namespace kelvra_tasks::detail
