#pragma once

#include "kelvra_diagnostic/diagnostic_path.hpp"

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kelvra_diagnostic {

// One value of a diagnostic and the monotonic instant it was taken at.
struct DiagnosticMeasurement {
  std::chrono::steady_clock::time_point time;
  double value = 0.0;
};

// A named series of measurements: a bounded history (oldest first), the
// running sum of its finite values and an exponentially smoothed value.
class Diagnostic {
 public:
  // 2/21 s: the time constant of the smoothing unless one is given.
  static constexpr double DEFAULT_SMOOTHING_FACTOR = 2.0 / 21.0;
  static constexpr std::size_t DEFAULT_HISTORY_LIMIT = 120;

  explicit Diagnostic(DiagnosticPath path) : path_(std::move(path)) {}

  // Settings given at creation, chainable: Diagnostic(path).with_suffix("ms").
  Diagnostic& with_suffix(std::string suffix) & {
    suffix_ = std::move(suffix);
    return *this;
  }
  Diagnostic&& with_suffix(std::string suffix) && { return std::move(with_suffix(std::move(suffix))); }
  // The most measurements kept; 0 and 1 both keep just the latest one.
  Diagnostic& with_history_limit(std::size_t limit) & {
    history_limit_ = limit;
    return *this;
  }
  Diagnostic&& with_history_limit(std::size_t limit) && { return std::move(with_history_limit(limit)); }
  // The smoothing's time constant in seconds; 0 follows every value at once.
  Diagnostic& with_smoothing_factor(double seconds) & {
    smoothing_factor_ = seconds;
    return *this;
  }
  Diagnostic&& with_smoothing_factor(double seconds) && { return std::move(with_smoothing_factor(seconds)); }

  // Folds the measurement into the smoothed value and the sum and appends it
  // to the history, dropping the oldest measurement beyond the limit.
  // A not-a-number value is kept in the history but leaves the smoothed value
  // and the sum alone; an infinite one moves the smoothed value but never
  // enters the sum.
  void add_measurement(DiagnosticMeasurement measurement);

  [[nodiscard]] const DiagnosticPath& path() const noexcept { return path_; }
  [[nodiscard]] std::string_view suffix() const noexcept { return suffix_; }
  [[nodiscard]] std::size_t history_limit() const noexcept { return history_limit_; }
  [[nodiscard]] double smoothing_factor() const noexcept { return smoothing_factor_; }

  // A disabled diagnostic receives no measurements from systems.
  [[nodiscard]] bool is_enabled() const noexcept { return enabled_; }
  void set_enabled(bool enabled) noexcept { enabled_ = enabled; }

  [[nodiscard]] const std::deque<DiagnosticMeasurement>& history() const noexcept { return history_; }
  // The sum of the finite values in the history; with a limit of 0 or 1 the
  // latest value itself (0 for not-a-number).
  [[nodiscard]] double sum() const noexcept { return sum_; }
  // The smoothed value; none before the first measurement.
  [[nodiscard]] std::optional<double> smoothed() const noexcept {
    if (history_.empty()) return std::nullopt;
    return smoothed_value_;
  }
  // The latest measurement and its value; none before the first.
  [[nodiscard]] const DiagnosticMeasurement* measurement() const noexcept {
    return history_.empty() ? nullptr : &history_.back();
  }
  [[nodiscard]] std::optional<double> value() const noexcept {
    if (history_.empty()) return std::nullopt;
    return history_.back().value;
  }

 private:
  DiagnosticPath path_;
  std::string suffix_;
  std::deque<DiagnosticMeasurement> history_;
  double sum_ = 0.0;
  double smoothed_value_ = 0.0;
  double smoothing_factor_ = DEFAULT_SMOOTHING_FACTOR;
  std::size_t history_limit_ = DEFAULT_HISTORY_LIMIT;
  bool enabled_ = true;
};

}  // namespace kelvra_diagnostic
