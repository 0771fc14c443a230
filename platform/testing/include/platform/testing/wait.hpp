#pragma once

// Waiting for work that finishes on other threads (task pools, the GPU's map callbacks, loads,
// child processes). A test waits for the condition it expects, never for a number of frames or a
// delay: on a loaded machine a background task may take many frames to run. The time limit only
// ends a test that would otherwise hang; it is far beyond what any wait takes on a loaded machine.
//
//   ASSERT_TRUE(platform::testing::step_until([&] { app.update(); }, [&] { return seen->events > 0; }));

#include <chrono>
#include <thread>

namespace platform::testing {

// How long a wait may last before the test fails instead of hanging.
inline constexpr std::chrono::seconds WAIT_LIMIT{120};

// Runs `step` until `done()` holds; false when `limit` passed first. `done` is asked before the
// first step, so a condition that already holds takes no step.
template <class Step, class Done>
bool step_until(Step&& step, Done&& done, std::chrono::milliseconds limit = WAIT_LIMIT) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    step();
  }
  return true;
}

// Waits until `done()` holds, asking every millisecond; false when `limit` passed first.
template <class Done>
bool wait_until(Done&& done, std::chrono::milliseconds limit = WAIT_LIMIT) {
  return step_until([] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }, done, limit);
}

}  // namespace platform::testing
