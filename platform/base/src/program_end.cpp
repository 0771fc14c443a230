#include "platform/base/program_end.hpp"

#include <unistd.h>

#include <mutex>
#include <vector>

#include "platform/base/never_destroyed.hpp"

namespace platform::base {

namespace {

struct EndHooks {
  std::mutex mutex;
  std::vector<void (*)()> hooks;
  bool ran = false;
};

EndHooks& end_hooks() {
  static NeverDestroyed<EndHooks> instance;
  return instance.get();
}

// Once, on the first thread that ends the program; the hooks run outside the lock, so that one
// may register another (which then does not run).
void run_end_hooks() {
  std::vector<void (*)()> taken;
  {
    EndHooks& h = end_hooks();
    const std::lock_guard lock(h.mutex);
    if (h.ran) return;
    h.ran = true;
    taken = h.hooks;
  }
  for (void (*hook)() : taken) hook();
}

struct EndSentinel {
  EndSentinel() = default;
  EndSentinel(const EndSentinel&) = delete;
  EndSentinel& operator=(const EndSentinel&) = delete;
  ~EndSentinel() {
    if (main_thread || watches > 0) run_end_hooks();
  }
  bool main_thread = false;
  int watches = 0;
};

PLATFORM_BASE_EXIT_TIME_DESTRUCTOR_ALLOWED_BEGIN
// A thread's own value: destroyed when its thread ends, first of all when the program ends from it.
thread_local EndSentinel end_sentinel;
PLATFORM_BASE_EXIT_TIME_DESTRUCTOR_ALLOWED_END

// Static initialisers run on the main thread, before `main`.
[[maybe_unused]] const bool MAIN_THREAD_WATCHED = [] {
  if (gettid() == getpid()) end_sentinel.main_thread = true;
  return true;
}();

}  // namespace

void at_program_end(void (*hook)()) {
  EndHooks& h = end_hooks();
  const std::lock_guard lock(h.mutex);
  h.hooks.push_back(hook);
}

ProgramEndWatch::ProgramEndWatch() { ++end_sentinel.watches; }

ProgramEndWatch::~ProgramEndWatch() { --end_sentinel.watches; }

}  // namespace platform::base
