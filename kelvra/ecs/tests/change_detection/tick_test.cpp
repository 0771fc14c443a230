/*
 * Tests the tick arithmetic behind change detection. Ticks are 32-bit counters that wrap, so they
 * are compared by their age at the current run and not by raw value. Ticks that grow too old are
 * clamped to a maximum age, because after a full wrap they would look new again.
 */
#include "kelvra_ecs/change_detection/tick.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>

namespace kelvra_ecs {
namespace tick_test {

// With the age limit of 3'258'167'296 used below, two check intervals make up the remaining
// 1'036'800'000 ticks before a wrap.
static_assert(std::uint64_t{MAX_TICK_AGE} + 2 * std::uint64_t{TICK_CHECK_INTERVAL} - 1 == 0xFFFF'FFFFull,
              "a clamped tick must stay younger than a full wrap until the next check");

struct RecencyCase {
  std::uint32_t tick;
  std::uint32_t last_run;
  std::uint32_t this_run;
  bool more_recent;
};

TEST(EcsTick, IsMoreRecentComparesAgesAcrossWrapAround) {
  // The comparison is strict. With 0, 4'294'967'295 and 0 the ages are 0 and 1, so the tick is
  // newer; with 7, 7 and 7 both ages are 0 and it is not.
  const RecencyCase cases[] = {
      {15, 10, 20, true},
      {10, 10, 20, false},  // set at the last run: already seen
      {5, 10, 20, false},
      {20, 10, 20, true},  // set during this run
      {2, 4'294'967'290, 5, true},
      {4'294'967'280, 4'294'967'290, 5, false},
      {4'294'967'295, 4'294'967'290, 5, true},
      {0, 4'294'967'295, 0, true},
      {7, 7, 7, false},  // last_run == this_run: nothing is more recent
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Tick{c.tick}.is_more_recent(Tick{c.last_run}, Tick{c.this_run}), c.more_recent)
        << "tick " << c.tick << " last_run " << c.last_run << " this_run " << c.this_run;
  }
}

TEST(EcsTick, ElapsedSinceWraps) {
  EXPECT_EQ(Tick{5}.elapsed_since(Tick{4'294'967'290}), 11u);
  EXPECT_EQ(Tick{20}.elapsed_since(Tick{10}), 10u);
  // Subtraction is modulo 2^32, so a tick 10 ahead reads as almost a full wrap old.
  EXPECT_EQ(Tick{10}.elapsed_since(Tick{20}), 4'294'967'286u);
}

TEST(EcsTick, ClampToMaxAgeBoundary) {
  const Tick present{4'000'000'000u};

  // Exactly at the limit nothing changes and the result is false; one tick older is pulled back to
  // the limit.
  Tick at_limit{present.tick - 3'258'167'296u};
  EXPECT_FALSE(at_limit.clamp_to_max_age(present));
  EXPECT_EQ(at_limit, Tick{present.tick - 3'258'167'296u});

  Tick past_limit{present.tick - 3'258'167'297u};
  EXPECT_TRUE(past_limit.clamp_to_max_age(present));
  EXPECT_EQ(past_limit, Tick{present.tick - 3'258'167'296u});
  // Subtracting the limit equals adding 1'036'800'000 modulo 2^32.
  EXPECT_EQ(past_limit.tick, present.tick + 1'036'800'000u);
  // Clamping again changes nothing.
  EXPECT_FALSE(past_limit.clamp_to_max_age(present));

  // Across the wrap: present 100, a tick just too old sits above 2^31.
  Tick wrapped{100u - 3'258'167'297u};
  EXPECT_TRUE(wrapped.clamp_to_max_age(Tick{100}));
  EXPECT_EQ(wrapped, Tick{1'036'800'100u});
}

TEST(EcsTick, TooOldAndClampedTicksCompareTheSame) {
  const Tick this_run{3'000'000'000u};
  const Tick too_old{this_run.tick - 3'900'000'000u};
  Tick clamped = too_old;
  // Makes sure the two ticks really differ; otherwise the comparisons below would prove nothing.
  ASSERT_TRUE(clamped.clamp_to_max_age(this_run));

  // Clamping must not change any answer. For too_old.tick + 1, last_run is 3'899'999'999 old: on
  // raw ages the clamped tick would count as newer and the unclamped one would not, so ages beyond
  // the limit must compare as equal.
  const std::uint32_t last_runs[] = {
      0u,
      this_run.tick - 3'258'167'296u,  // the clamped value itself
      this_run.tick - 3'258'167'295u,
      this_run.tick - 3'258'167'297u,
      too_old.tick,
      too_old.tick + 1,
      this_run.tick - 1,
      this_run.tick,
      this_run.tick + 1,
  };
  for (std::uint32_t last_run : last_runs) {
    EXPECT_EQ(too_old.is_more_recent(Tick{last_run}, this_run), clamped.is_more_recent(Tick{last_run}, this_run))
        << "last_run " << last_run;
  }
}

TEST(EcsTick, InitialLastRunTickSeesEverythingAtFirstRun) {
  // The result is the world tick minus the age limit, wrapped: 100 becomes 1'036'800'100.
  EXPECT_EQ(initial_last_run_tick(Tick{100}), Tick{1'036'800'100u});
  EXPECT_EQ(initial_last_run_tick(Tick{0}), Tick{1'036'800'000u});

  // A value stamped at world tick 0..100 counts as added at the first run.
  const Tick last_run = initial_last_run_tick(Tick{100});
  const ComponentTicks ticks{Tick{0}, Tick{100}};
  EXPECT_TRUE(ticks.is_added(last_run, Tick{101}));
  EXPECT_TRUE(ticks.is_changed(last_run, Tick{101}));
}

TEST(EcsTick, ComponentTicksJudgeAddedAndChangedSeparately) {
  // Added at 5, before the last run at 10, but changed at 15, after it.
  const ComponentTicks ticks{Tick{5}, Tick{15}};
  EXPECT_FALSE(ticks.is_added(Tick{10}, Tick{20}));
  EXPECT_TRUE(ticks.is_changed(Tick{10}, Tick{20}));
}

TEST(EcsTick, DebugForm) { EXPECT_EQ(fmt::format("{}", Tick{42}), "Tick { tick: 42 }"); }

}  // namespace tick_test
}  // namespace kelvra_ecs
