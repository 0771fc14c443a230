#include "kelvra_ecs/schedule/inline_policy.hpp"

#include <algorithm>

namespace kelvra_ecs {

void InlinePolicy::Samples::push(std::int64_t ns) noexcept {
  ns_[next_] = ns;
  next_ = static_cast<std::uint8_t>((next_ + 1) % SAMPLES);
  if (count_ < SAMPLES) count_ += 1;
}

std::int64_t InlinePolicy::Samples::max() const noexcept {
  return count_ == 0 ? 0 : *std::max_element(ns_.begin(), ns_.begin() + count_);
}

std::int64_t InlinePolicy::Samples::median() const noexcept {
  if (count_ == 0) return 0;
  // The kept samples are the first `count_` slots until the ring is full.
  std::array<std::int64_t, SAMPLES> sorted = ns_;
  const auto end = sorted.begin() + count_;
  const auto middle = sorted.begin() + (count_ - 1) / 2;
  std::nth_element(sorted.begin(), middle, end);
  return *middle;
}

void InlinePolicy::reset() noexcept {
  phase_ = Phase::Pool;
  serial_pool_ = false;
  parallel_.clear();
  inline_.clear();
  streak_ = 0;
  untimed_left_ = 0;
  runs_over_limit_ = 0;
  // A schedule over the limit tries inline as soon as the pool has a few
  // runs to compare with.
  pool_runs_ = TRIAL_PERIOD;
  trial_period_ = TRIAL_PERIOD;
  kept_runs_ = 0;
  recheck_period_ = RECHECK_PERIOD;
}

bool InlinePolicy::inline_faster() const noexcept {
  return inline_.size() >= TRIAL_RUNS && parallel_.size() >= RECHECK_RUNS &&
         inline_.median() * 4 < parallel_.median() * 3;
}

void InlinePolicy::to_pool() noexcept {
  phase_ = Phase::Pool;
  pool_runs_ = 0;
  streak_ = 0;
}

void InlinePolicy::parallel_run(std::int64_t wall_ns, std::int64_t work_ns, bool serial_pool) noexcept {
  serial_pool_ = serial_pool;
  parallel_.push(wall_ns);
  untimed_left_ = 0;
  runs_over_limit_ = 0;
  kept_runs_ = 0;
  if (serial_pool || work_ns < work_limit_ns_) {
    phase_ = Phase::Inline;
    return;
  }
  if (phase_ == Phase::Recheck) {
    streak_ += 1;
    if (wall_ns <= inline_.median()) {
      // The pool is at least as fast again: it keeps the schedule, and the
      // inline runs measured before no longer count.
      to_pool();
      inline_.clear();
      trial_period_ = TRIAL_PERIOD;
      recheck_period_ = RECHECK_PERIOD;
      return;
    }
    // Two runs both a quarter slower than inline (the lower median of two is
    // the shorter) decide as the median of three would, whatever the third.
    const bool decided =
        streak_ >= 2 && inline_.size() >= TRIAL_RUNS && inline_.median() * 4 < parallel_.median() * 3;
    if (streak_ < RECHECK_RUNS && !decided) return;
    if (decided || inline_faster()) {
      phase_ = Phase::Inline;
      recheck_period_ = static_cast<std::uint16_t>(std::min<int>(2 * recheck_period_, MAX_RECHECK_PERIOD));
      return;
    }
    to_pool();
    trial_period_ = TRIAL_PERIOD;
    recheck_period_ = RECHECK_PERIOD;
    return;
  }
  phase_ = Phase::Pool;
  if (work_limit_ns_ <= 0 || work_ns >= TRIAL_WORK_LIMIT_NS) return;
  if (pool_runs_ < trial_period_) pool_runs_ += 1;
  if (parallel_.size() < RECHECK_RUNS) return;
  // The pool's recent runs now take a quarter longer than the inline runs
  // measured last (a lost trial's, say): the pool got slower, so a trial
  // does not wait out the period.
  // The longest of those: a trial that lost ended with one longer than the
  // pool's median, so only a pool that really slowed starts another.
  const bool pool_slowed =
      inline_.size() > 0 && parallel_.size() >= RECHECK_RUNS && inline_.max() * 4 < parallel_.median() * 3;
  if (pool_runs_ >= trial_period_ || pool_slowed) {
    phase_ = Phase::Trial;
    streak_ = 0;
    inline_.clear();
  }
}

void InlinePolicy::inline_run(std::int64_t length_ns) noexcept {
  const bool have_pool = parallel_.size() > 0;
  const std::int64_t pool_ns = parallel_.median();
  if (phase_ == Phase::Trial) {
    inline_.push(length_ns);
    streak_ += 1;
    if (length_ns > pool_ns || (streak_ >= TRIAL_RUNS && !inline_faster())) {
      to_pool();
      trial_period_ = static_cast<std::uint16_t>(std::min<int>(2 * trial_period_, MAX_TRIAL_PERIOD));
      return;
    }
    if (streak_ < TRIAL_RUNS) return;
    phase_ = Phase::Inline;
    kept_runs_ = 0;
    runs_over_limit_ = 0;
    untimed_left_ = 0;
    return;
  }
  if (phase_ != Phase::Inline) return;
  if (length_ns < work_limit_ns_) {
    // Little work: inline for as long as that lasts, measured now and then.
    runs_over_limit_ = 0;
    kept_runs_ = 0;
    untimed_left_ = length_ns < work_limit_ns_ / 4 ? MEASURE_PERIOD - 1 : 0;
    return;
  }
  untimed_left_ = 0;
  inline_.push(length_ns);
  if (have_pool && length_ns <= pool_ns) {
    runs_over_limit_ = 0;
    kept_runs_ += 1;
    if (kept_runs_ >= recheck_period_) {
      phase_ = Phase::Recheck;
      streak_ = 0;
      parallel_.clear();
    }
    return;
  }
  // Still counted towards the recheck: noise must not put it off for good.
  kept_runs_ += 1;
  runs_over_limit_ += 1;
  if (runs_over_limit_ >= RUNS_OVER_LIMIT) {
    // The inline runs measured before the change say nothing now.
    inline_.clear();
    inline_.push(length_ns);
    to_pool();
  } else if (kept_runs_ >= recheck_period_) {
    phase_ = Phase::Recheck;
    streak_ = 0;
    parallel_.clear();
  }
}

}  // namespace kelvra_ecs
