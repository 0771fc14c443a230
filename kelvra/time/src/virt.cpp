/*
 * Turns a real step into a virtual one by clamping first and scaling second, so 1 s under a 250 ms
 * limit at speed 2 advances the clock by 500 ms.
 */
#include "kelvra_time/time.hpp"

#include <platform/log/log.hpp>

#include <cmath>

namespace kelvra_time::time {

namespace {
constexpr std::string_view TARGET = "kelvra_time::virt";
}  // namespace

void advance_virtual_clock(Time<Virtual>& clock, Duration raw_delta) {
  Virtual& context = clock.context_mut();
  Duration clamped = raw_delta;
  if (raw_delta > context.max_delta) {
    if (platform::log::enabled(platform::log::Level::Debug, TARGET)) {
      platform::log::write(
          platform::log::Level::Debug, TARGET,
          fmt::format("delta time larger than maximum delta, clamping delta to {} and skipping {}",
                      context.max_delta.to_debug_string(),
                      (raw_delta - context.max_delta).to_debug_string()));
    }
    clamped = context.max_delta;
  }
  // Pausing wins over the speed, so a paused clock with a bad relative_speed does not warn.
  double speed = context.paused ? 0.0 : context.relative_speed;
  // The negated comparison is also true for NaN, which fails every ordering test; positive
  // infinity is left to isfinite.
  if (!(speed >= 0.0) || !std::isfinite(speed)) {
    // Refused rather than scaled: a negative or non-finite speed has no step.
    platform::log::warn(
        TARGET, "relative speed {} is not a finite, non-negative number: the virtual clock does not advance",
        speed);
    speed = 0.0;
  }
  // Speed 1 skips floating point, so the step keeps its exact nanoseconds.
  const Duration step = speed == 1.0 ? clamped : clamped.mul_f64(speed);
  context.effective_speed = speed;
  clock.advance_clock(step);
}

}  // namespace kelvra_time::time
