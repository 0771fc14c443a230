/*
 * Pins down the arithmetic, float conversion and text form of Duration, and the behaviour of
 * Instant built on it. The expected values sit mostly at boundaries: a nanosecond carry, the
 * largest duration, a rounding tie, a change of unit. Operations come in checked forms that give
 * nullopt, saturating forms that clamp to zero, and plain forms that panic. For the panicking
 * forms, panic_text runs a lambda and the message is compared word for word, so rewording a panic
 * breaks these tests.
 */
#include <platform/base/duration.hpp>

#include <platform/testing/panic_text.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace duration_test {

using platform::base::Duration;
using platform::base::DurationNanos;
using platform::base::Instant;
using platform::testing::panic_text;

constexpr std::uint64_t U64_MAX = std::numeric_limits<std::uint64_t>::max();

TEST(Duration, ConstructorsCarryAndSplit) {
  // Nanoseconds of a whole second or more carry over: 2,500,000,000 adds 2 to the 1 second and
  // leaves 500,000,000.
  EXPECT_EQ(Duration(1, 2'500'000'000u), Duration(3, 500'000'000));
  EXPECT_EQ(Duration::from_millis(1'250), Duration(1, 250'000'000));
  EXPECT_EQ(Duration::from_micros(2'000'001), Duration(2, 1'000));
  EXPECT_EQ(Duration::from_nanos(U64_MAX), Duration(18'446'744'073, 709'551'615));
  // The cast comes before the multiplication because the total does not fit in 64 bits;
  // multiplying first would wrap.
  EXPECT_EQ(Duration::MAX.as_nanos(), static_cast<DurationNanos>(U64_MAX) * 1'000'000'000u + 999'999'999u);
  EXPECT_EQ(Duration(U64_MAX, 999'999'999), Duration::MAX);
  // One nanosecond more than the largest duration carries a second that the full seconds count
  // cannot take.
  EXPECT_EQ(panic_text([] { (void)Duration(U64_MAX, 1'000'000'000); }),
            "overflow in Duration::new: the carried nanoseconds exceed the seconds");
  EXPECT_EQ(Duration::checked_from_nanos(Duration::MAX.as_nanos()), Duration::MAX);
  EXPECT_EQ(Duration::checked_from_nanos(Duration::MAX.as_nanos() + 1), std::nullopt);
  // Seconds decide the order before nanoseconds do, so a large fraction cannot outweigh a smaller
  // seconds count.
  EXPECT_LT(Duration(1, 999'999'999), Duration(2, 0));
  EXPECT_LT(Duration(1, 5), Duration(1, 6));
}

TEST(Duration, AddAndSubDetectOverflowAndNegativeResults) {
  // The fractions sum to 1,300,000,000, so one second carries: 1 + 2 + 1 = 4, with 300,000,000
  // left. The subtraction below borrows that second back.
  EXPECT_EQ(Duration(1, 600'000'000) + Duration(2, 700'000'000), Duration(4, 300'000'000));
  EXPECT_EQ(Duration(4, 300'000'000) - Duration(2, 700'000'000), Duration(1, 600'000'000));
  EXPECT_EQ(Duration::MAX.checked_add(Duration::from_nanos(1)), std::nullopt) << "carry past the last second";
  EXPECT_EQ(Duration(U64_MAX, 0).checked_add(Duration(1, 0)), std::nullopt);
  EXPECT_EQ(Duration(U64_MAX, 0).checked_add(Duration(0, 999'999'999)), Duration::MAX);
  // The seconds are equal, so the borrow for the missing nanosecond would take them below zero.
  EXPECT_EQ(Duration(1, 0).checked_sub(Duration(1, 1)), std::nullopt);
  EXPECT_EQ(Duration(1, 0).saturating_sub(Duration(2, 0)), Duration::ZERO);
  EXPECT_EQ(Duration(1, 0).saturating_sub(Duration(0, 1)), Duration(0, 999'999'999));
  EXPECT_EQ(panic_text([] { (void)(Duration::MAX + Duration::from_nanos(1)); }),
            "overflow when adding durations");
  EXPECT_EQ(panic_text([] { (void)(Duration::from_millis(5) - Duration::from_millis(6)); }),
            "overflow when subtracting durations");
  EXPECT_EQ(Duration::from_millis(250).checked_mul(3), Duration::from_millis(750));
  EXPECT_EQ(Duration::MAX.checked_mul(2), std::nullopt);
}

TEST(Duration, FloatSecondsConvertSecondsAndNanosApart) {
  const Duration frame = Duration::from_nanos(16'666'667);
  EXPECT_EQ(frame.as_secs_f32(), 0.016666668f);
  EXPECT_EQ(frame.as_secs_f64(), 0.016666667);
  // Big seconds with a small fraction: the f32 sum is not the f64 value narrowed.
  const Duration long_span(16'777'217, 600'000'000);
  // 16,777,217 is 2^24 + 1, which a float cannot hold, so it becomes 16,777,216, and adding 0.6f
  // leaves it there. Narrowing the f64 value 16,777,217.6 would give 16,777,218 instead, so
  // computing the f32 through f64 would fail here.
  EXPECT_EQ(long_span.as_secs_f32(), static_cast<float>(16'777'217) + 0.6f);
  EXPECT_EQ(long_span.as_secs_f64(), 16'777'217.6);
}

TEST(Duration, MulF64RoundsToNearestNanosecondTiesToEven) {
  const double inf = std::numeric_limits<double>::infinity();
  // A want of nullopt means the product is refused: the factor is negative, NaN or infinite, or
  // the result is too large. Negative zero is accepted and gives zero, whereas zero times infinity
  // is refused although the base is zero.
  const struct {
    Duration base;
    double factor;
    std::optional<Duration> want;
  } cases[] = {
      {Duration::from_millis(100), 2.0, Duration::from_millis(200)},
      {Duration::from_millis(250), 0.5, Duration::from_millis(125)},
      {Duration::from_nanos(16'666'667), 1.0, Duration::from_nanos(16'666'667)},
      {Duration::from_secs(3), 1.0 / 3.0, Duration::from_secs(1)},
      // The f64 seconds of 1 ns lie just above 1e-9, so half of them is just above half a nanosecond.
      {Duration::from_nanos(1), 0.5, Duration::from_nanos(1)},
      // Exact ties: 1/1024 s is 976,562.5 ns and 3/1024 s is 2,929,687.5 ns, each rounded to even.
      {Duration::from_secs(1), 1.0 / 1024.0, Duration::from_nanos(976'562)},
      {Duration::from_secs(3), 1.0 / 1024.0, Duration::from_nanos(2'929'688)},
      {Duration::from_nanos(1), 0.49, Duration::ZERO},  // below half a nanosecond
      {Duration::from_nanos(1), 1e-300, Duration::ZERO},
      {Duration::from_secs(1), 0.0, Duration::ZERO},
      {Duration::from_secs(1), -0.0, Duration::ZERO},
      {Duration::from_secs(1ull << 40), 1u << 23, Duration::from_secs(1ull << 63)},
      {Duration::from_secs(1ull << 40), 1u << 24, std::nullopt},  // 2^64 s is past the largest duration
      {Duration::from_secs(1), 1e300, std::nullopt},
      {Duration::MAX, 1.0e10, std::nullopt},
      {Duration::from_secs(1), -1.0, std::nullopt},
      {Duration::from_secs(1), std::nan(""), std::nullopt},
      {Duration::from_secs(1), inf, std::nullopt},
      {Duration::ZERO, inf, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.base.checked_mul_f64(c.factor), c.want) << c.base.to_debug_string() << " * " << c.factor;
  }
  // Where checked_mul_f64 gives nullopt, mul_f64 panics, and the message tells the two causes
  // apart: an unusable factor is quoted, while a finite one that is merely too large reports
  // overflow.
  EXPECT_EQ(panic_text([] { (void)Duration::from_secs(1).mul_f64(-2.0); }),
            "cannot multiply a duration by a negative or non-finite factor: -2");
  EXPECT_EQ(panic_text([] { (void)Duration::from_secs(1).mul_f64(std::nan("")); }),
            "cannot multiply a duration by a negative or non-finite factor: nan");
  EXPECT_EQ(panic_text([] { (void)Duration::from_secs(1).mul_f64(1e300); }),
            "overflow when multiplying a duration by a float");
}

TEST(Duration, DebugFormIsExactInTheLargestFittingUnit) {
  // The unit is the largest one the value reaches: 999,999 ns is still short of a millisecond and
  // so prints in microseconds. Trailing zeros of the fraction are dropped but leading ones stay,
  // as in 3600.000000001s. Nothing above seconds is used, so an hour prints as 3600.
  const std::pair<Duration, std::string_view> cases[] = {
      {Duration::ZERO, "0ns"},
      {Duration::from_nanos(999), "999ns"},
      {Duration::from_nanos(1'000), "1\u00b5s"},
      {Duration::from_nanos(1'500), "1.5\u00b5s"},
      {Duration::from_nanos(999'999), "999.999\u00b5s"},
      {Duration::from_millis(50), "50ms"},
      {Duration::from_millis(250), "250ms"},
      {Duration::from_nanos(1'000'001), "1.000001ms"},
      {Duration::from_nanos(16'666'667), "16.666667ms"},
      {Duration::from_nanos(15'625'000), "15.625ms"},
      {Duration::from_secs(1), "1s"},
      {Duration::from_millis(1'500), "1.5s"},
      {Duration(3'600, 1), "3600.000000001s"},
      {Duration::MAX, "18446744073709551615.999999999s"},
  };
  for (const auto& [value, want] : cases) EXPECT_EQ(value.to_debug_string(), want);
}

TEST(Instant, DifferencesSaturateAndMovesPanicOutOfRange) {
  // A fixed reading of 10 seconds makes the limits predictable: taking 11 seconds away must fall
  // below zero, and adding the largest duration must overflow.
  const Instant t0 = Instant::from_clock_reading(Duration::from_secs(10));
  const Instant t1 = t0 + Duration::from_millis(16);
  EXPECT_EQ(t1 - t0, Duration::from_millis(16));
  EXPECT_EQ(t0 - t1, Duration::ZERO) << "an instant minus a later one is zero";
  EXPECT_EQ(t1 - Duration::from_millis(16), t0);
  EXPECT_LT(t0, t1);
  EXPECT_EQ(panic_text([&] { (void)(t0 + Duration::MAX); }), "overflow when adding duration to instant");
  EXPECT_EQ(panic_text([&] { (void)(t0 - Duration::from_secs(11)); }),
            "overflow when subtracting duration from instant");
  const Instant a = Instant::now();
  const Instant b = Instant::now();
  // Two readings in a row may be equal, so a strict comparison could fail on a coarse clock.
  EXPECT_LE(a, b) << "the clock is monotonic";
}

}  // namespace duration_test
