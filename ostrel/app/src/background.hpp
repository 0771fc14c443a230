#pragma once

#include "platform/base/panic.hpp"

#include <system_error>
#include <thread>
#include <utility>

namespace ostrel_app {

// Runs `work` on a new detached thread with the default settings; the launcher cannot go on without
// its background threads, so a refusal stops it.
template <class Work>
void run_detached(Work&& work) {
  try {
    std::thread(std::forward<Work>(work)).detach();
  } catch (const std::system_error&) {
    platform::base::panic("failed to spawn thread");
  }
}

}  // namespace ostrel_app
