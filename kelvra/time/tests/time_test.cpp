/*
 * Checks the clock types and duration_rem against exact nanosecond values, through their public
 * calls. Most tests build a clock, advance it one or more times and compare its delta, elapsed and
 * wrapped times; expect_clock adds the float forms. Each context has its own way in: an instant or
 * a duration for Real, a raw delta for Virtual, add_to_overstep followed by expend for Fixed. Log
 * records are caught by making the call inside logged, and overflow is checked through the panic
 * text. The tests share no clock, so their order does not matter.
 */
#include "kelvra_time/time.hpp"

#include <platform/log/log.hpp>
#include <platform/testing/panic_text.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace kelvra_time {
namespace time_test {

using platform::testing::panic_text;

Duration ms(std::uint64_t n) { return Duration::from_millis(n); }
Duration ns(std::uint64_t n) { return Duration::from_nanos(n); }

// The records written to `target` while `f` runs, as "level message".
template <class F>
std::vector<std::string> logged(std::string_view target, F&& f) {
  // The capture must be alive before f runs and is read before it goes out of scope, so the
  // records of f are the ones examined.
  platform::log::CaptureLogs capture;
  f();
  std::vector<std::string> out;
  for (const platform::log::Record& record : capture.records()) {
    // Other targets may log during the same call; dropping them keeps the exact comparisons in the
    // callers stable.
    if (record.target != target) continue;
    // A level other than Debug or Warn still yields an entry, so a record at an unexpected level
    // fails the comparison instead of vanishing.
    out.push_back(std::string(record.level == platform::log::Level::Debug  ? "debug "
                              : record.level == platform::log::Level::Warn ? "warn "
                                                                           : "other ") +
                  record.message);
  }
  return out;
}

// Every clock field but the context, from a generic copy.
template <class T>
void expect_clock(const Time<T>& clock, Duration delta, Duration elapsed, Duration wrapped) {
  // Floats are compared exactly, with no tolerance: each must equal the conversion of the whole
  // Duration. A cache kept by adding up float deltas would drift and fail here.
  EXPECT_EQ(clock.delta(), delta);
  EXPECT_EQ(clock.delta_secs(), delta.as_secs_f32());
  EXPECT_EQ(clock.delta_secs_f64(), delta.as_secs_f64());
  EXPECT_EQ(clock.elapsed(), elapsed);
  EXPECT_EQ(clock.elapsed_secs(), elapsed.as_secs_f32());
  EXPECT_EQ(clock.elapsed_secs_f64(), elapsed.as_secs_f64());
  EXPECT_EQ(clock.elapsed_wrapped(), wrapped);
  EXPECT_EQ(clock.elapsed_secs_wrapped(), wrapped.as_secs_f32());
  EXPECT_EQ(clock.elapsed_secs_wrapped_f64(), wrapped.as_secs_f64());
}

TEST(Time, DefaultsOfEveryClock) {
  // Startup is bracketed by two readings. The comparisons allow equality because two readings in a
  // row may be the same.
  const Instant before = Instant::now();
  const Time<Real> real;
  const Instant after = Instant::now();
  EXPECT_LE(before, real.context().startup);
  EXPECT_LE(real.context().startup, after);
  EXPECT_EQ(real.context().first_update, std::nullopt);
  EXPECT_EQ(real.context().last_update, std::nullopt);

  const Time<Virtual> virt;
  EXPECT_EQ(virt.context().max_delta, Duration(0, 250'000'000));
  EXPECT_FALSE(virt.context().paused);
  EXPECT_EQ(virt.context().relative_speed, 1.0);
  EXPECT_EQ(virt.context().effective_speed, 1.0);

  const Time<Fixed> fixed;
  // 15,625,000 ns is 1/64 s, which binary floats hold exactly.
  EXPECT_EQ(fixed.context().timestep, ns(15'625'000));
  EXPECT_EQ(fixed.context().overstep, Duration::ZERO);

  const Time generic;  // no argument: the generic clock
  static_assert(std::is_same_v<decltype(generic), const Time<Empty>>);
  EXPECT_EQ(generic.wrap_period(), Duration::from_secs(3'600));
  expect_clock(generic, Duration::ZERO, Duration::ZERO, Duration::ZERO);
  expect_clock(real, Duration::ZERO, Duration::ZERO, Duration::ZERO);
  expect_clock(virt, Duration::ZERO, Duration::ZERO, Duration::ZERO);
  expect_clock(fixed, Duration::ZERO, Duration::ZERO, Duration::ZERO);
}

TEST(Time, AdvanceKeepsTheFloatCachesAndWraps) {
  Time<> clock;
  clock.advance_clock(ns(16'666'667));
  // Each precision is converted from the Duration separately. Widening the float to double would
  // not give 0.016666667, so the f64 form cannot be derived from the f32 one.
  EXPECT_EQ(clock.delta_secs(), 0.016666668f);
  EXPECT_EQ(clock.delta_secs_f64(), 0.016666667);
  expect_clock(clock, ns(16'666'667), ns(16'666'667), ns(16'666'667));

  // Subtracting the first advance lands elapsed on exactly 3,600.5 s, so the default period of
  // 3,600 s leaves 500 ms.
  clock.advance_clock(Duration(3'600, 500'000'000) - ns(16'666'667));
  expect_clock(clock, Duration(3'600, 500'000'000) - ns(16'666'667), Duration(3'600, 500'000'000), ms(500));
  EXPECT_EQ(clock.elapsed_secs_wrapped(), 0.5f);

  Time<> exact;
  // The wrapped range excludes the period itself: an elapsed time equal to it wraps to zero.
  exact.advance_clock(Duration::from_secs(3'600));
  EXPECT_EQ(exact.elapsed_wrapped(), Duration::ZERO);
  EXPECT_EQ(exact.elapsed_secs_wrapped_f64(), 0.0);
}

TEST(Time, ToGenericClockCopiesTheTenClockFields) {
  Time<Fixed> fixed;
  // With a 40 ms period, advances of 15 and 35 ms give delta 35, elapsed 50 and wrapped 10. All
  // three differ, so a copy that mixes up fields is noticed.
  ASSERT_TRUE(fixed.set_wrap_period(ms(40)));
  fixed.advance_clock(ms(15));
  fixed.advance_clock(ms(35));
  Time<> expected;
  ASSERT_TRUE(expected.set_wrap_period(ms(40)));
  expected.advance_clock(ms(15));
  expected.advance_clock(ms(35));
  EXPECT_EQ(fixed.to_generic_clock(), expected);
  expect_clock(fixed.to_generic_clock(), ms(35), ms(50), ms(10));
}

TEST(Time, WrapPeriodRefusesZeroAndRewraps) {
  Time<> clock;
  clock.advance_clock(ms(2'500));
  EXPECT_FALSE(clock.set_wrap_period(Duration::ZERO));
  EXPECT_EQ(clock.wrap_period(), Duration::from_secs(3'600)) << "a refused period changes nothing";
  // 2,500 ms modulo 1,000 ms is 500 ms, computed from the full elapsed time without waiting for
  // the next advance.
  EXPECT_TRUE(clock.set_wrap_period(Duration::from_secs(1)));
  EXPECT_EQ(clock.elapsed_wrapped(), ms(500)) << "the wrapped time follows the new period at once";
  EXPECT_EQ(clock.elapsed_secs_wrapped(), 0.5f);
  // Elapsed becomes 3,100 ms, which leaves 100 ms under the new period.
  clock.advance_clock(ms(600));
  EXPECT_EQ(clock.elapsed_wrapped(), ms(100));
}

TEST(Time, ElapsedOverflowPanicsAndLeavesTheClock) {
  Time<> clock;
  clock.advance_clock(Duration::MAX);
  // The whole clock is compared afterwards, so the failing sum must come before any field is
  // written, the delta included.
  const Time<> before = clock;
  EXPECT_EQ(panic_text([&] { clock.advance_clock(ns(1)); }), "overflow when adding durations");
  EXPECT_EQ(clock, before);
}

TEST(DurationRem, ReducesByWholePeriods) {
  const Duration two_pow_32_ns = ns(std::uint64_t{1} << 32);
  // The row with Duration::MAX keeps the low 40 bits of the seconds and the full nanosecond part.
  // In the last row the count is 2^32 + 1, which truncates to 1, so just one nanosecond is taken
  // off and 2^32 ns remain. Callers get a true remainder only while the count fits in 32 bits.
  const struct {
    Duration dividend;
    Duration divisor;
    Duration want;
  } cases[] = {
      {Duration(3'600, 500'000'000), Duration::from_secs(3'600), ms(500)},
      {Duration::from_secs(3'600), Duration::from_secs(3'600), Duration::ZERO},
      {ns(7), ns(3), ns(1)},
      {ms(2), ms(3), ms(2)},
      {Duration::MAX, Duration::from_secs(std::uint64_t{1} << 40),
       Duration((std::uint64_t{1} << 40) - 1, 999'999'999)},
      // 2^32 periods: the count truncates to zero and the dividend comes back whole.
      {two_pow_32_ns, ns(1), two_pow_32_ns},
      {two_pow_32_ns + ns(1), ns(1), two_pow_32_ns},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(duration_rem(c.dividend, c.divisor), c.want)
        << c.dividend.to_debug_string() << " % " << c.divisor.to_debug_string();
  }
  EXPECT_EQ(panic_text([] { (void)duration_rem(ms(1), Duration::ZERO); }),
            "duration_rem: the divisor is zero");
}

TEST(TimeReal, FirstUpdateRecordsThenLaterUpdatesAdvance) {
  Time<Real> clock;
  // One second past startup keeps t0 distinct from it, so a first update that measured from
  // startup would show a non-zero delta.
  const Instant t0 = clock.context().startup + Duration::from_secs(1);
  clock.update_with_instant(t0);
  EXPECT_EQ(clock.context().first_update, t0);
  EXPECT_EQ(clock.context().last_update, t0);
  EXPECT_EQ(clock.delta(), Duration::ZERO) << "the first update does not advance";

  clock.update_with_instant(t0 + ms(16));
  expect_clock(clock, ms(16), ms(16), ms(16));

  // An earlier instant advances by zero and becomes the new last update.
  clock.update_with_instant(t0 + ms(10));
  // The difference would be minus 6 ms; it becomes zero, and elapsed keeps its 16 ms because the
  // clock never runs backwards.
  expect_clock(clock, Duration::ZERO, ms(16), ms(16));
  EXPECT_EQ(clock.context().last_update, t0 + ms(10));
  clock.update_with_instant(t0 + ms(14));
  EXPECT_EQ(clock.delta(), ms(4)) << "measured from the earlier instant";
  EXPECT_EQ(clock.context().first_update, t0) << "never written again";
}

TEST(TimeReal, UpdateByDurationStartsFromStartup) {
  Time<Real> clock;
  const Instant startup = clock.context().startup;
  // The duration is added to the last update, or to startup when there is none yet. The first call
  // therefore records startup + 10 ms with no delta, and the second reaches startup + 20 ms with a
  // delta of 10 ms.
  clock.update_by_duration(ms(10));
  EXPECT_EQ(clock.context().first_update, startup + ms(10));
  EXPECT_EQ(clock.delta(), Duration::ZERO);
  clock.update_by_duration(ms(10));
  EXPECT_EQ(clock.delta(), ms(10));
  EXPECT_EQ(clock.context().last_update, startup + ms(20));

  // With startup at the largest reading and no update recorded, startup is the base and a single
  // nanosecond overflows it.
  Time<Real> at_end(Real{Instant::from_clock_reading(Duration::MAX), std::nullopt, std::nullopt});
  EXPECT_EQ(panic_text([&] { at_end.update_by_duration(ns(1)); }),
            "overflow when adding duration to instant");
}

TEST(TimeVirtual, ClampsScalesAndPauses) {
  const std::string clamp_300 =
      "debug delta time larger than maximum delta, clamping delta to 250ms and skipping 50ms";
  const std::string clamp_1s =
      "debug delta time larger than maximum delta, clamping delta to 250ms and skipping 750ms";
  // The raw delta is clamped to 250 ms first and scaled afterwards, so 300 ms at speed 2 gives 500
  // ms: the result may exceed the maximum. The clamp is logged even while paused. A quarter of a
  // nanosecond comes out as zero, so very small steps at low speed are lost.
  const struct {
    const char* name;
    bool paused;
    double speed;
    Duration raw;
    Duration want;
    double effective;
    std::vector<std::string> log;
  } cases[] = {
      {"at the maximum", false, 1.0, ms(250), ms(250), 1.0, {}},
      {"above the maximum", false, 1.0, ms(300), ms(250), 1.0, {clamp_300}},
      {"a stall", false, 1.0, Duration::from_secs(1), ms(250), 1.0, {clamp_1s}},
      {"speed 1 keeps every nanosecond", false, 1.0, ns(16'666'667), ns(16'666'667), 1.0, {}},
      {"speed 2", false, 2.0, ms(100), ms(200), 2.0, {}},
      {"speed 2 after the clamp", false, 2.0, ms(300), ms(500), 2.0, {clamp_300}},
      {"speed below half a nanosecond", false, 0.25, ns(1), Duration::ZERO, 0.25, {}},
      {"paused", true, 2.0, ms(100), Duration::ZERO, 0.0, {}},
      {"paused and clamped", true, 1.0, ms(300), Duration::ZERO, 0.0, {clamp_300}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Time<Virtual> clock;
    // The earlier 7 ms show that an advance replaces the delta but adds to elapsed, also when the
    // new delta is zero.
    clock.advance_clock(ms(7));
    clock.context_mut().paused = c.paused;
    clock.context_mut().relative_speed = c.speed;
    const auto log = logged("kelvra_time::virt", [&] { clock.advance_with_raw_delta(c.raw); });
    EXPECT_EQ(log, c.log);
    EXPECT_EQ(clock.delta(), c.want);
    EXPECT_EQ(clock.delta_secs(), c.want.as_secs_f32());
    EXPECT_EQ(clock.elapsed(), ms(7) + c.want);
    EXPECT_EQ(clock.context().effective_speed, c.effective);
  }
}

TEST(TimeVirtual, UnpausingRestoresTheSpeed) {
  Time<Virtual> clock;
  clock.context_mut().relative_speed = 0.5;
  clock.context_mut().paused = true;
  clock.advance_with_raw_delta(ms(100));
  // Pausing zeroes the effective speed alone; the relative speed stays at 0.5, so 100 ms after
  // unpausing yield 50 ms.
  EXPECT_EQ(clock.context().effective_speed, 0.0);
  EXPECT_EQ(clock.elapsed(), Duration::ZERO);
  clock.context_mut().paused = false;
  clock.advance_with_raw_delta(ms(100));
  EXPECT_EQ(clock.context().effective_speed, 0.5);
  EXPECT_EQ(clock.delta(), ms(50));
}

TEST(TimeVirtual, RefusesAnOutOfRangeSpeedWithoutPoisoningTheClock) {
  const double inf = std::numeric_limits<double>::infinity();
  for (const double speed : {-1.0, -inf, inf, std::nan("")}) {
    SCOPED_TRACE(speed);
    Time<Virtual> clock;
    // A valid advance comes first, so the refused one must reset delta from 20 ms to zero while
    // elapsed stays at 20 ms.
    clock.advance_with_raw_delta(ms(20));
    clock.context_mut().relative_speed = speed;
    const auto log = logged("kelvra_time::virt", [&] { clock.advance_with_raw_delta(ms(20)); });
    ASSERT_EQ(log.size(), 1u);
    // rfind from position 0 tests for a prefix. The printed number is left out because its text
    // varies with the speed.
    EXPECT_EQ(log[0].rfind("warn relative speed ", 0), 0u) << log[0];
    EXPECT_NE(log[0].find("is not a finite, non-negative number: the virtual clock does not advance"),
              std::string::npos);
    expect_clock(clock, Duration::ZERO, ms(20), ms(20));
    EXPECT_EQ(clock.context().effective_speed, 0.0);
    // NaN never equals itself, so it needs the second half of the check below.
    const double kept = clock.context().relative_speed;
    EXPECT_TRUE(kept == speed || (std::isnan(kept) && std::isnan(speed)))
        << "the setting is reported, not rewritten";
    // Paused, the speed is not used and not reported.
    clock.context_mut().paused = true;
    EXPECT_TRUE(logged("kelvra_time::virt", [&] { clock.advance_with_raw_delta(ms(20)); }).empty());
    clock.context_mut().paused = false;
    clock.context_mut().relative_speed = 1.0;
    clock.advance_with_raw_delta(ms(20));
    // 20 ms before and 20 ms after make 40: neither the refused nor the paused advance was
    // counted.
    expect_clock(clock, ms(20), ms(40), ms(40));
  }
  Time<Virtual> huge;
  // 1e300 is finite and non-negative, so it passes the speed check and fails in the
  // multiplication.
  huge.context_mut().relative_speed = 1e300;
  EXPECT_EQ(panic_text([&] { huge.advance_with_raw_delta(ms(1)); }),
            "overflow when multiplying a duration by a float");
}

TEST(TimeFixed, ExpendConsumesWholeTimesteps) {
  Time<Fixed> clock;
  clock.add_to_overstep(ns(15'624'999));
  EXPECT_FALSE(clock.expend()) << "one nanosecond short";
  EXPECT_EQ(clock.context().overstep, ns(15'624'999));
  EXPECT_EQ(clock.elapsed(), Duration::ZERO);
  clock.add_to_overstep(ns(1));
  EXPECT_TRUE(clock.expend());
  EXPECT_EQ(clock.context().overstep, Duration::ZERO);
  expect_clock(clock, ns(15'625'000), ns(15'625'000), ns(15'625'000));
  EXPECT_EQ(clock.delta_secs(), 0.015625f);

  Time<Fixed> hundred;
  hundred.add_to_overstep(ms(100));
  // 100 ms holds six steps of 15.625 ms, or 93.75 ms, and 6.25 ms stay in the overstep for later.
  int steps = 0;
  while (hundred.expend()) ++steps;
  EXPECT_EQ(steps, 6);
  EXPECT_EQ(hundred.context().overstep, ns(6'250'000));
  EXPECT_EQ(hundred.elapsed(), ns(93'750'000));

  Time<Fixed> zero_step;
  zero_step.context_mut().timestep = Duration::ZERO;
  zero_step.add_to_overstep(ms(5));
  // expend is used as a loop condition, as above; with a zero timestep a true result would repeat
  // forever, since nothing is consumed.
  EXPECT_FALSE(zero_step.expend()) << "a zero timestep never steps";
  EXPECT_EQ(zero_step.context().overstep, ms(5));

  Time<Fixed> full;
  // The overstep has no cap of its own; it grows until the checked addition panics.
  full.add_to_overstep(Duration::MAX);
  EXPECT_EQ(panic_text([&] { full.add_to_overstep(ns(1)); }), "overflow when adding durations");
}

}  // namespace time_test
}  // namespace kelvra_time
