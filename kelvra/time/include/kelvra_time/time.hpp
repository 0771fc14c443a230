#pragma once

#include "kelvra_time/fixed.hpp"
#include "kelvra_time/real.hpp"
#include "kelvra_time/virt.hpp"

#include <platform/base/duration.hpp>

#include <concepts>
#include <tuple>
#include <utility>

namespace kelvra_time {
namespace time {

// The context of the generic clock: nothing, the unit value (so that the
// clock reflects as "Time<()>").
using Empty = std::tuple<>;

// The period after which a clock's wrapped elapsed time starts again at zero.
inline constexpr Duration DEFAULT_WRAP_PERIOD = Duration::from_secs(3'600);

// `dividend` reduced by whole multiples of `divisor`, counting at most
// 2^32 - 1 of them (the count is truncated to 32 bits), so the result is the
// exact remainder for every dividend below 2^32 periods. A zero divisor
// panics.
[[nodiscard]] Duration duration_rem(Duration dividend, Duration divisor);

template <class T>
class Time;

// The reflection of the clocks (time_reflect.hpp), which reaches their fields.
template <class T>
struct ClockReflection;

// The virtual clock's advance, written out of line (it logs).
void advance_virtual_clock(Time<Virtual>& clock, Duration raw_delta);

// A clock over the context T: the latest advance, the sum of all advances and
// that sum wrapped by a period, each as a duration and as f32 and f64
// seconds. The float values are kept in step with their durations at every
// advance and read as stored. A plain value: copying copies every field.
//
// Time<Real> is the wall clock between frames, Time<Virtual> the game clock,
// Time<Fixed> the fixed-step clock; Time<> (context Empty) is the generic
// clock that ordinary systems read, a copy of the virtual clock, or of the
// fixed clock while the fixed-step schedules run.
template <class T = Empty>
class Time {
 public:
  Time() = default;
  explicit Time(T context) : context_(std::move(context)) {}

  [[nodiscard]] const T& context() const noexcept { return context_; }
  // The context's settings, for tools and reflection.
  [[nodiscard]] T& context_mut() noexcept { return context_; }

  [[nodiscard]] Duration wrap_period() const noexcept { return wrap_period_; }
  // Sets the wrap period and rewraps the elapsed time with it; a zero period
  // is refused (false, nothing changes).
  bool set_wrap_period(Duration period) {
    if (period.is_zero()) return false;
    wrap_period_ = period;
    set_elapsed_wrapped(duration_rem(elapsed_, wrap_period_));
    return true;
  }

  [[nodiscard]] Duration delta() const noexcept { return delta_; }
  [[nodiscard]] float delta_secs() const noexcept { return delta_secs_; }
  [[nodiscard]] double delta_secs_f64() const noexcept { return delta_secs_f64_; }
  [[nodiscard]] Duration elapsed() const noexcept { return elapsed_; }
  [[nodiscard]] float elapsed_secs() const noexcept { return elapsed_secs_; }
  [[nodiscard]] double elapsed_secs_f64() const noexcept { return elapsed_secs_f64_; }
  [[nodiscard]] Duration elapsed_wrapped() const noexcept { return elapsed_wrapped_; }
  [[nodiscard]] float elapsed_secs_wrapped() const noexcept { return elapsed_secs_wrapped_; }
  [[nodiscard]] double elapsed_secs_wrapped_f64() const noexcept { return elapsed_secs_wrapped_f64_; }

  // Advances by `delta`: it becomes the latest advance and is added to the
  // elapsed time (an elapsed time past the largest duration panics, leaving
  // the clock as it was).
  void advance_clock(Duration delta) {
    const Duration elapsed = elapsed_ + delta;
    const Duration wrapped = duration_rem(elapsed, wrap_period_);
    delta_ = delta;
    delta_secs_ = delta.as_secs_f32();
    delta_secs_f64_ = delta.as_secs_f64();
    elapsed_ = elapsed;
    elapsed_secs_ = elapsed.as_secs_f32();
    elapsed_secs_f64_ = elapsed.as_secs_f64();
    set_elapsed_wrapped(wrapped);
  }

  // This clock's time without its context.
  [[nodiscard]] Time<Empty> to_generic_clock() const {
    Time<Empty> generic;
    generic.wrap_period_ = wrap_period_;
    generic.delta_ = delta_;
    generic.delta_secs_ = delta_secs_;
    generic.delta_secs_f64_ = delta_secs_f64_;
    generic.elapsed_ = elapsed_;
    generic.elapsed_secs_ = elapsed_secs_;
    generic.elapsed_secs_f64_ = elapsed_secs_f64_;
    generic.elapsed_wrapped_ = elapsed_wrapped_;
    generic.elapsed_secs_wrapped_ = elapsed_secs_wrapped_;
    generic.elapsed_secs_wrapped_f64_ = elapsed_secs_wrapped_f64_;
    return generic;
  }

  // The wall clock's update at `instant`. The first one records it as the
  // first and last update without advancing; each later one advances by the
  // time since the last update (zero when `instant` is earlier) and records
  // `instant` as the last update, earlier or not.
  void update_with_instant(Instant instant) requires std::same_as<T, Real> {
    if (!context_.last_update) {
      context_.first_update = instant;
      context_.last_update = instant;
      return;
    }
    advance_clock(instant - *context_.last_update);
    context_.last_update = instant;
  }
  // The update at the last update (or, before the first, at startup) plus
  // `delta`; an instant past the clock's range panics.
  void update_by_duration(Duration delta) requires std::same_as<T, Real> {
    update_with_instant(context_.last_update.value_or(context_.startup) + delta);
  }

  // The game clock's advance by a real step: clamped to max_delta (with a
  // debug message, target "kelvra_time::virt", when it is cut), then scaled
  // by the relative speed, zero while paused. A scaled step past the largest
  // duration panics.
  void advance_with_raw_delta(Duration raw_delta) requires std::same_as<T, Virtual> {
    advance_virtual_clock(*this, raw_delta);
  }

  // Adds virtual time for the fixed steps to consume; an overstep past the
  // largest duration panics.
  void add_to_overstep(Duration delta) requires std::same_as<T, Fixed> {
    context_.overstep = context_.overstep + delta;
  }
  // Consumes one timestep of the overstep and advances by it, when the
  // overstep holds one; false (and nothing changes) otherwise, and always for
  // a zero timestep.
  bool expend() requires std::same_as<T, Fixed> {
    if (context_.timestep.is_zero() || context_.overstep < context_.timestep) return false;
    context_.overstep = context_.overstep - context_.timestep;
    advance_clock(context_.timestep);
    return true;
  }

  friend bool operator==(const Time&, const Time&) = default;

 private:
  template <class>
  friend class Time;
  friend struct ClockReflection<T>;

  void set_elapsed_wrapped(Duration wrapped) noexcept {
    elapsed_wrapped_ = wrapped;
    elapsed_secs_wrapped_ = wrapped.as_secs_f32();
    elapsed_secs_wrapped_f64_ = wrapped.as_secs_f64();
  }

  // In the order the clock reflects its fields.
  [[no_unique_address]] T context_{};
  Duration wrap_period_ = DEFAULT_WRAP_PERIOD;
  Duration delta_;
  float delta_secs_ = 0.0f;
  double delta_secs_f64_ = 0.0;
  Duration elapsed_;
  float elapsed_secs_ = 0.0f;
  double elapsed_secs_f64_ = 0.0;
  Duration elapsed_wrapped_;
  float elapsed_secs_wrapped_ = 0.0f;
  double elapsed_secs_wrapped_f64_ = 0.0;
};

}  // namespace time

using time::duration_rem;
using time::Empty;
using time::Time;

}  // namespace kelvra_time
