#pragma once

#include "kelvra_time/real.hpp"

#include <chrono>
#include <concepts>
#include <cstdint>
#include <utility>

namespace kelvra_time {
namespace time {

// A clock kept as a world resource, over a context T; Time<Real> is the wall
// clock between frames.
//
// This is the first cut of the clock: it keeps the latest advance (`delta`
// and its seconds) and, for the wall clock, the context's instants. Elapsed
// and wrapped totals and the virtual and fixed contexts are not here yet.
template <class T>
class Time {
 public:
  Time() = default;
  explicit Time(T context) : context_(std::move(context)) {}

  [[nodiscard]] const T& context() const noexcept { return context_; }
  // The amount of the latest advance.
  [[nodiscard]] std::chrono::nanoseconds delta() const noexcept { return delta_; }
  [[nodiscard]] float delta_secs() const noexcept { return delta_secs_; }
  [[nodiscard]] double delta_secs_f64() const noexcept { return delta_secs_f64_; }

  // Advances the clock by `delta`, a non-negative span.
  void advance_clock(std::chrono::nanoseconds delta) noexcept {
    constexpr std::int64_t PER_SECOND = 1'000'000'000;
    const std::int64_t nanos = delta.count();
    delta_ = delta;
    // Whole seconds and the nanoseconds converted apart, in the width of the result.
    delta_secs_ = static_cast<float>(nanos / PER_SECOND) + static_cast<float>(nanos % PER_SECOND) / 1e9f;
    delta_secs_f64_ = static_cast<double>(nanos / PER_SECOND) + static_cast<double>(nanos % PER_SECOND) / 1e9;
  }

  // The wall clock's update at `instant`: the first one only records the
  // instant; every later one advances by the time since the previous update
  // (zero when `instant` is earlier) and records it.
  void update_with_instant(Real::Instant instant) noexcept
    requires std::same_as<T, Real>
  {
    if (!context_.last_update) {
      context_.first_update = instant;
      context_.last_update = instant;
      return;
    }
    const Real::Instant last = *context_.last_update;
    advance_clock(instant > last ? std::chrono::duration_cast<std::chrono::nanoseconds>(instant - last)
                                 : std::chrono::nanoseconds::zero());
    context_.last_update = instant;
  }

 private:
  T context_{};
  std::chrono::nanoseconds delta_{0};
  float delta_secs_ = 0.0f;
  double delta_secs_f64_ = 0.0;
};

}  // namespace time

using time::Time;

}  // namespace kelvra_time
