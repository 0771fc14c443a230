#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kelvra_ecs {

// Where the multi-threaded executor sends a schedule's next run: to the
// compute pool, or inline on the calling thread. Fed with what each run
// measured and nothing else (no clock of its own), so that a sequence of
// times always gives the same decisions.
//
// - A run of little work (the summed time of a parallel run's tasks, or the
//   length of an inline run, under the work limit) keeps the next run inline:
//   handing a few small systems to the pool costs more than it saves. Two
//   inline runs in a row over the limit, and longer than the pool's recent
//   runs took, send the next run back to the pool.
// - Over the limit, the decision compares the pool's recent runs (their time
//   on the clock) with inline runs of the same schedule, and never on one
//   sample: a trial of TRIAL_RUNS inline runs (every TRIAL_PERIOD parallel
//   runs, backing off while trials lose) makes the schedule inline only when
//   the median of the trial's runs is a quarter shorter than the median of
//   the recent parallel runs. A trial run longer than that median ends the
//   trial at once, so a schedule that belongs on the pool pays for one
//   inline run now and then. A trial starts early when the pool's median
//   grows a third over the longest inline run measured last (the pool got
//   slower: a loaded machine).
// - A schedule kept inline by that comparison goes back to the pool after
//   RECHECK_PERIOD ... MAX_RECHECK_PERIOD inline runs for a recheck of up to
//   RECHECK_RUNS parallel runs; their median (the first after a long inline
//   streak wakes workers that slept through it, and reads long) decides
//   again, one of them no longer than the inline runs' median keeps the
//   pool at once, and two a quarter slower than inline end the recheck.
class InlinePolicy {
 public:
  // The default work limit: handing a run to the pool costs a few
  // microseconds of wake-ups and bookkeeping plus up to a microsecond per
  // system, and waking a sleeping worker takes tens of microseconds on a
  // loaded or small machine.
  static constexpr std::int64_t DEFAULT_WORK_LIMIT_NS = 30'000;
  // Recent runs of each way kept for the comparison.
  static constexpr std::size_t SAMPLES = 8;
  // Inline runs a trial takes when none of them loses outright, and
  // parallel runs a recheck takes when none of them wins outright.
  static constexpr std::uint8_t TRIAL_RUNS = 3;
  static constexpr std::uint8_t RECHECK_RUNS = 3;
  // Parallel runs over the limit between trials: doubled after each lost
  // trial up to the maximum, and back to the first after a recheck the pool
  // won.
  static constexpr std::uint16_t TRIAL_PERIOD = 64;
  static constexpr std::uint16_t MAX_TRIAL_PERIOD = 1024;
  // A schedule of more work than this never tries inline: a lost trial run
  // would cost too much.
  static constexpr std::int64_t TRIAL_WORK_LIMIT_NS = 1'000'000;
  // Inline runs kept by the comparison between rechecks of the pool: doubled
  // after each recheck inline won, up to the maximum.
  static constexpr std::uint16_t RECHECK_PERIOD = 16;
  static constexpr std::uint16_t MAX_RECHECK_PERIOD = 512;
  // Reading the clock costs about as much as a run of one empty system, so
  // after an inline run under a quarter of the limit only one in this many
  // inline runs is measured.
  static constexpr std::uint8_t MEASURE_PERIOD = 16;
  // Inline runs in a row over the limit and over the pool's runs that send
  // the next run to the pool: one long run may be the thread losing its CPU.
  static constexpr std::uint8_t RUNS_OVER_LIMIT = 2;

  // A limit of 0 (or less) keeps every run on the pool, unless the pool has
  // a single worker.
  explicit InlinePolicy(std::int64_t work_limit_ns = DEFAULT_WORK_LIMIT_NS) noexcept
      : work_limit_ns_(work_limit_ns) {}

  void set_work_limit_ns(std::int64_t limit) noexcept { work_limit_ns_ = limit; }
  [[nodiscard]] std::int64_t work_limit_ns() const noexcept { return work_limit_ns_; }

  // Forgets every measure (the schedule was rebuilt): the next run goes to
  // the pool. The limit stays.
  void reset() noexcept;

  // Whether the next run stays on the calling thread.
  [[nodiscard]] bool next_inline() const noexcept {
    return phase_ == Phase::Trial || phase_ == Phase::Inline;
  }
  // Whether the next inline run is to be timed (and reported with
  // `inline_run`) or not (`inline_run_untimed`).
  [[nodiscard]] bool time_next_inline() const noexcept {
    return !serial_pool_ && (phase_ == Phase::Trial || untimed_left_ == 0);
  }

  // A parallel run took `wall_ns` on the clock, its tasks `work_ns` in all,
  // on a pool of at most one worker when `serial_pool`.
  void parallel_run(std::int64_t wall_ns, std::int64_t work_ns, bool serial_pool) noexcept;
  // A timed inline run took `length_ns`.
  void inline_run(std::int64_t length_ns) noexcept;
  void inline_run_untimed() noexcept {
    if (untimed_left_ > 0) untimed_left_ -= 1;
  }

  // The recent runs of one way, newest overwriting oldest.
  class Samples {
   public:
    void push(std::int64_t ns) noexcept;
    void clear() noexcept {
      count_ = 0;
      next_ = 0;
    }
    [[nodiscard]] std::size_t size() const noexcept { return count_; }
    // The lower median (of two, the shorter); 0 when empty.
    [[nodiscard]] std::int64_t median() const noexcept;
    [[nodiscard]] std::int64_t max() const noexcept;

   private:
    std::array<std::int64_t, SAMPLES> ns_{};
    std::uint8_t count_ = 0;
    std::uint8_t next_ = 0;
  };

 private:
  enum class Phase : std::uint8_t {
    Pool,     // on the pool
    Trial,    // inline, trying whether inline is faster
    Inline,   // inline: little work, or inline measured faster
    Recheck,  // on the pool, comparing again for a schedule kept inline
  };

  [[nodiscard]] bool inline_faster() const noexcept;
  void to_pool() noexcept;

  std::int64_t work_limit_ns_;
  Phase phase_ = Phase::Pool;
  bool serial_pool_ = false;
  Samples parallel_;
  Samples inline_;
  // Runs so far of the current trial or recheck.
  std::uint8_t streak_ = 0;
  std::uint8_t untimed_left_ = 0;
  std::uint8_t runs_over_limit_ = 0;
  // Parallel runs over the limit since the last trial, and the runs between trials.
  std::uint16_t pool_runs_ = 0;
  std::uint16_t trial_period_ = TRIAL_PERIOD;
  // Inline runs in a row kept by the comparison, and the runs between rechecks.
  std::uint16_t kept_runs_ = 0;
  std::uint16_t recheck_period_ = RECHECK_PERIOD;
};

}  // namespace kelvra_ecs
