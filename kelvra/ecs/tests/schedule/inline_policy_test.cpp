#include "kelvra_ecs/schedule/inline_policy.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kelvra_ecs {
namespace {

// The time of the k-th run of one way (counted from 0 for each way).
using Times = std::function<std::int64_t(int)>;

Times always(std::int64_t ns) {
  return [ns](int) { return ns; };
}

constexpr std::int64_t US = 1000;

// Drives `policy` through `runs` runs as the executor does and answers where
// each went: 'p' the pool, 'I' inline and timed, 'i' inline untimed. A
// parallel run's tasks sum to `work`.
std::string simulate(InlinePolicy& policy, int runs, const Times& pool, const Times& inline_run,
                     std::int64_t work = 320 * US, bool serial_pool = false) {
  std::string placed;
  int pool_runs = 0;
  int inline_runs = 0;
  for (int run = 0; run < runs; ++run) {
    if (!policy.next_inline()) {
      policy.parallel_run(pool(pool_runs++), work, serial_pool);
      placed += 'p';
    } else if (policy.time_next_inline()) {
      policy.inline_run(inline_run(inline_runs++));
      placed += 'I';
    } else {
      inline_runs++;
      policy.inline_run_untimed();
      placed += 'i';
    }
  }
  return placed;
}

std::string fresh(int runs, const Times& pool, const Times& inline_run, std::int64_t work = 320 * US) {
  InlinePolicy policy;
  policy.reset();
  return simulate(policy, runs, pool, inline_run, work);
}

int count(const std::string& placed, char way) {
  int n = 0;
  for (const char c : placed) n += c == way ? 1 : 0;
  return n;
}

// The longest stretch of runs that were not on the pool.
std::size_t longest_inline_stretch(const std::string& placed) {
  std::size_t longest = 0;
  std::size_t current = 0;
  for (const char c : placed) {
    current = c == 'p' ? 0 : current + 1;
    longest = std::max(longest, current);
  }
  return longest;
}

// How many stretches of runs were not on the pool.
int stretches(const std::string& placed) {
  int n = 0;
  for (std::size_t i = 0; i < placed.size(); ++i)
    n += placed[i] != 'p' && (i == 0 || placed[i - 1] == 'p') ? 1 : 0;
  return n;
}

TEST(EcsInlinePolicy, SamplesKeepTheLowerMedianOfTheRecentRuns) {
  InlinePolicy::Samples samples;
  EXPECT_EQ(samples.median(), 0);
  for (const std::int64_t ns : {50, 40, 10}) samples.push(ns);
  EXPECT_EQ(samples.median(), 40);
  EXPECT_EQ(samples.max(), 50);
  samples.push(60);
  EXPECT_EQ(samples.median(), 40) << "of an even count, the shorter middle one";
  // The ring keeps the newest SAMPLES: eight long runs push out the short ones.
  for (std::size_t i = 0; i < InlinePolicy::SAMPLES; ++i) samples.push(1000);
  EXPECT_EQ(samples.size(), InlinePolicy::SAMPLES);
  EXPECT_EQ(samples.median(), 1000);
  samples.push(7);  // the ring's next slot is not its first
  samples.clear();
  EXPECT_EQ(samples.size(), 0u);
  samples.push(30);
  EXPECT_EQ(samples.median(), 30) << "a cleared ring keeps only what came after";
  EXPECT_EQ(samples.max(), 30);
}

// A schedule the pool runs faster stays there whatever a single run measures:
// at most a trial run now and then, lost at once, and no run of inline runs.
TEST(EcsInlinePolicy, OneOffSamplesDoNotSendAPoolScheduleInline) {
  struct Case {
    const char* name;
    Times pool;
    Times inline_run;
    std::size_t longest_stretch;
  };
  const std::vector<Case> cases = {
      {"steady", always(180 * US), always(320 * US), 1},
      {"a parallel run preempted now and then", [](int k) { return k % 7 == 3 ? 2000 * US : 180 * US; },
       always(320 * US), 1},
      {"the parallel runs before a trial slow", [](int k) { return k % 64 == 63 ? 900 * US : 180 * US; },
       always(320 * US), 1},
      // A trial goes on past a fast first run, and its median still loses.
      {"every third inline run fast", always(180 * US),
       [](int k) { return k % 3 == 0 ? 100 * US : 320 * US; }, 2},
      {"inline a little faster, not a quarter", always(200 * US), always(170 * US), InlinePolicy::TRIAL_RUNS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string placed = fresh(20'000, c.pool, c.inline_run);
    EXPECT_EQ(placed.substr(0, 3), "ppp") << "the pool runs first, measured";
    EXPECT_LE(longest_inline_stretch(placed), c.longest_stretch);
    // Lost trials back off: a few dozen trials in twenty thousand runs.
    EXPECT_LE(stretches(placed), 30) << placed.substr(0, 300);
    EXPECT_EQ(count(placed, 'i'), 0) << "trial runs are all timed";
  }
}

// Inline clearly faster: the schedule goes inline after one trial and stays,
// the pool rechecked ever more rarely; single long inline runs (a preempted
// thread) do not send it back.
TEST(EcsInlinePolicy, AConsistentlyFasterInlineWinsAndKeepsTheSchedule) {
  struct Case {
    const char* name;
    Times pool;
    Times inline_run;
  };
  const std::vector<Case> cases = {
      {"steady", always(200 * US), always(100 * US)},
      {"an inline run preempted now and then", always(200 * US),
       [](int k) { return k % 29 == 5 ? 1000 * US : 100 * US; }},
      {"a parallel run preempted now and then", [](int k) { return k % 5 == 1 ? 2000 * US : 200 * US; },
       always(100 * US)},
      // Each recheck's first parallel run wakes workers that slept through
      // the inline runs.
      {"cold first parallel run of a recheck", [](int k) { return k % 3 == 0 ? 900 * US : 200 * US; },
       always(100 * US)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string placed = fresh(20'000, c.pool, c.inline_run);
    EXPECT_EQ(placed.substr(0, 6), "pppIII") << "three parallel runs, then a winning trial";
    // Rechecks of three runs every 16, 32, ... 512 inline runs.
    EXPECT_LE(count(placed, 'p'), 200) << placed.substr(0, 300);
    EXPECT_GE(longest_inline_stretch(placed), InlinePolicy::MAX_RECHECK_PERIOD);
  }
}

// The other way round, both within a bounded number of runs: a pool that
// becomes fast again wins the schedule back at its next recheck, an inline
// way that becomes slow sends it back at once, and a pool that becomes slow
// (a loaded machine) loses it without waiting out the trial period.
TEST(EcsInlinePolicy, AChangeOfWhichWayIsFasterIsFollowedWithinBoundedRuns) {
  constexpr int CHANGE = 5000;
  struct Case {
    const char* name;
    bool pool_after;  // the way that is faster after the change
    std::int64_t pool_before, pool_after_ns;
    std::int64_t inline_before, inline_after;
    std::size_t within;  // runs after the change
  };
  const std::vector<Case> cases = {
      {"the pool becomes faster", true, 200 * US, 50 * US, 100 * US, 100 * US,
       InlinePolicy::MAX_RECHECK_PERIOD + InlinePolicy::RECHECK_RUNS + 1},
      {"inline becomes slower", true, 200 * US, 200 * US, 100 * US, 400 * US, InlinePolicy::RUNS_OVER_LIMIT},
      {"the pool becomes slower", false, 180 * US, 600 * US, 320 * US, 320 * US, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int run = 0;
    // The time of each way follows the run count, not the way's own count.
    const Times pool = [&](int) { return run < CHANGE ? c.pool_before : c.pool_after_ns; };
    const Times inline_run = [&](int) { return run < CHANGE ? c.inline_before : c.inline_after; };
    InlinePolicy policy;
    policy.reset();
    std::string placed;
    for (; run < CHANGE + 3000; ++run) placed += simulate(policy, 1, pool, inline_run);
    const std::string after = placed.substr(CHANGE);
    // Settled: from some run within the bound on, the faster way holds the
    // schedule but for the odd trial or recheck.
    const std::size_t at = c.pool_after ? after.find("pppp") : after.find("IIII");
    ASSERT_NE(at, std::string::npos) << after.substr(0, 600);
    EXPECT_LE(at, c.within) << after.substr(0, 600);
    const std::string tail = after.substr(1000);
    if (c.pool_after) {
      EXPECT_LE(longest_inline_stretch(tail), 1u) << tail.substr(0, 300);
    } else {
      EXPECT_LE(count(tail, 'p'), 20) << tail.substr(0, 300);
    }
  }
}

// Under the work limit every run after the first stays inline, timed one in
// MEASURE_PERIOD; two timed runs in a row over the limit and over the pool's
// runs send the schedule back to the pool. A limit of 0 keeps it there, and a
// pool of one worker keeps it inline, untimed.
TEST(EcsInlinePolicy, TheWorkLimitAndTheSerialPoolDecideAlone) {
  {
    InlinePolicy policy;
    policy.reset();
    const std::string placed =
        simulate(policy, 1 + 2 * InlinePolicy::MEASURE_PERIOD, always(20 * US), always(2 * US), 5 * US);
    EXPECT_EQ(placed, "pI" + std::string(InlinePolicy::MEASURE_PERIOD - 1, 'i') + "I" +
                          std::string(InlinePolicy::MEASURE_PERIOD - 1, 'i'));
    // The schedule grows: back on the pool after two timed runs over the limit.
    const std::string grown = simulate(policy, 2, always(20 * US), always(200 * US), 5 * US);
    EXPECT_EQ(grown, "II");
    EXPECT_FALSE(policy.next_inline());
    // One long run alone does not.
    InlinePolicy other;
    other.reset();
    const Times once = [](int k) { return k == 1 ? 200 * US : 20 * US; };
    EXPECT_EQ(simulate(other, 5, always(40 * US), once, 5 * US), "pIIII");
  }
  {
    InlinePolicy policy(0);
    policy.reset();
    EXPECT_EQ(count(simulate(policy, 2000, always(500 * US), always(1 * US), 1 * US), 'p'), 2000);
  }
  {
    InlinePolicy policy(0);
    policy.reset();
    const std::string placed = simulate(policy, 100, always(500 * US), always(1 * US), 320 * US, true);
    EXPECT_EQ(placed, "p" + std::string(99, 'i'));
  }
  {
    // Too much work for a trial: a lost trial run would cost a millisecond.
    InlinePolicy policy;
    policy.reset();
    EXPECT_EQ(count(fresh(5000, always(2000 * US), always(10 * US), InlinePolicy::TRIAL_WORK_LIMIT_NS), 'p'),
              5000);
  }
}

// `reset` forgets the measures: a rebuilt schedule starts on the pool again.
TEST(EcsInlinePolicy, ResetStartsOnThePool) {
  InlinePolicy policy;
  policy.reset();
  (void)simulate(policy, 50, always(200 * US), always(100 * US));
  ASSERT_TRUE(policy.next_inline());
  policy.reset();
  EXPECT_EQ(simulate(policy, 6, always(200 * US), always(100 * US)), "pppIII");
}

}  // namespace
}  // namespace kelvra_ecs
