#include "kelvra_diagnostic/diagnostic.hpp"

#include <cmath>
#include <cstdint>

namespace kelvra_diagnostic {

namespace {

// Seconds from `from` to `to` as whole seconds plus nanoseconds / 1e9;
// negative when `to` is earlier.
double seconds_between(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
  const std::int64_t nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(to - from).count();
  constexpr std::int64_t PER_SECOND = 1'000'000'000;
  return static_cast<double>(nanos / PER_SECOND) + static_cast<double>(nanos % PER_SECOND) / 1e9;
}

}  // namespace

void Diagnostic::add_measurement(DiagnosticMeasurement measurement) {
  const double value = measurement.value;

  if (!std::isnan(value)) {
    // An infinite smoothed value (left by an infinite measurement) restarts
    // at the next value: blending into it would give inf - inf, and the
    // smoothed value would stay not-a-number for good.
    if (history_.empty() || !std::isfinite(smoothed_value_)) {
      smoothed_value_ = value;
    } else {
      double alpha = seconds_between(history_.back().time, measurement.time) / smoothing_factor_;
      // A zero time constant over a zero gap gives 0/0: a time constant of
      // zero follows the newest value, so take all of it.
      if (std::isnan(alpha)) alpha = 1.0;
      alpha = alpha < 0.0 ? 0.0 : (alpha > 1.0 ? 1.0 : alpha);
      // The ends are taken exactly, so that an infinite value moves the
      // smoothed value all the way or not at all, never to 0 * inf.
      if (alpha == 1.0) {
        smoothed_value_ = value;
      } else if (alpha > 0.0) {
        smoothed_value_ += alpha * (value - smoothed_value_);
      }
    }
  }

  if (history_limit_ <= 1) {
    history_.clear();
    sum_ = std::isnan(value) ? 0.0 : value;
  } else {
    while (history_.size() >= history_limit_) {
      // Only finite values ever entered the sum, so only they leave it; an
      // infinite value taken out would leave the sum infinite or NaN for good.
      if (std::isfinite(history_.front().value)) sum_ -= history_.front().value;
      history_.pop_front();
    }
    if (std::isfinite(value)) sum_ += value;
  }

  history_.push_back(measurement);
}

}  // namespace kelvra_diagnostic
