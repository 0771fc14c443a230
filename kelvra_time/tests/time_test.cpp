/*
 * Drives the clock first by hand with chosen instants, then through the plugin with real frames,
 * and checks the advance each update yields.
 */
#include "kelvra_time/time.hpp"
#include "kelvra_time/time_plugin.hpp"

#include <kelvra_app/app.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace kelvra_time {
namespace {

using namespace std::chrono_literals;

TEST(TimeReal, AdvancesBetweenUpdates) {
  Time<Real> clock;
  const Real::Instant t0 = clock.context().startup + 1s;
  clock.update_with_instant(t0);
  EXPECT_EQ(clock.context().first_update, t0);
  EXPECT_EQ(clock.delta(), 0ns) << "the first update only records the instant";
  clock.update_with_instant(t0 + 16'666'667ns);
  EXPECT_EQ(clock.delta(), 16'666'667ns);
  EXPECT_EQ(clock.delta_secs(), 0.016666668f);
  EXPECT_DOUBLE_EQ(clock.delta_secs_f64(), 0.016666667);
  clock.update_with_instant(t0);
  EXPECT_EQ(clock.delta(), 0ns) << "an earlier instant advances by nothing";
  EXPECT_EQ(clock.context().last_update, t0);

  kelvra_app::App app;
  app.add_plugins(TimePlugin{});
  app.update();
  // The first frame has no earlier instant to measure from.
  EXPECT_EQ(app.world().resource<Time<Real>>().delta(), 0ns);
  std::this_thread::sleep_for(1ms);
  app.update();
  // sleep_for waits at least the given time, and the span between the two frames' instants
  // contains the sleep, so only a lower bound holds.
  EXPECT_GE(app.world().resource<Time<Real>>().delta(), 1ms);
}

}  // namespace
}  // namespace kelvra_time
