#pragma once

// Waiting for loads in tests that run the main world's `PreUpdate` alone, where finished loads
// arrive and dropped assets go.

#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <platform/testing/wait.hpp>

#include <chrono>
#include <thread>

namespace kelvra_pbr::pre_update_support {

// Runs `PreUpdate`, 5 ms apart, until `done` holds (at least once); false when the wait's time
// limit passed first. Loads finish on the IO task pool, which a loaded machine may run many
// frames late.
template <class F>
bool update_until(kelvra_app::App& app, F&& done) {
  const auto step = [&] {
    app.world().run_schedule(kelvra_app::PreUpdate{});
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  step();
  return platform::testing::step_until(step, done);
}

}  // namespace kelvra_pbr::pre_update_support
