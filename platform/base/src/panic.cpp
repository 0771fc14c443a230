#include "platform/base/panic.hpp"
#include "platform/base/never_destroyed.hpp"

#include <memory>
#include <mutex>
#include <utility>

namespace platform::base {

namespace {

struct HookSlot {
  std::mutex mutex;
  // Shared so that a report can run the hook outside the lock while another
  // thread replaces it.
  std::shared_ptr<const PanicHook> hook;
};

HookSlot& hook_slot() {
  static NeverDestroyed<HookSlot> slot;
  return slot.get();
}

// Set while this thread runs the hook, so a panic inside it is not reported
// again (which would recurse).
thread_local bool REPORTING = false;

std::shared_ptr<const PanicHook> current_hook() {
  HookSlot& slot = hook_slot();
  std::lock_guard lock(slot.mutex);
  return slot.hook;
}

}  // namespace

PanicHook take_panic_hook() {
  HookSlot& slot = hook_slot();
  std::shared_ptr<const PanicHook> taken;
  {
    std::lock_guard lock(slot.mutex);
    taken = std::exchange(slot.hook, nullptr);
  }
  return taken ? *taken : PanicHook{};
}

void set_panic_hook(PanicHook hook) {
  auto next = hook ? std::make_shared<const PanicHook>(std::move(hook)) : nullptr;
  HookSlot& slot = hook_slot();
  std::shared_ptr<const PanicHook> previous;
  {
    std::lock_guard lock(slot.mutex);
    previous = std::exchange(slot.hook, std::move(next));
  }
  // `previous` is released here, outside the lock.
}

void panic(std::string message) {
  if (!REPORTING) {
    if (auto hook = current_hook()) {
      REPORTING = true;
      try {
        (*hook)(message);
      } catch (...) {
        // A failing report must not replace the failure it reports.
      }
      REPORTING = false;
    }
  }
  throw Panic(std::move(message));
}

}  // namespace platform::base
