/*
 * Does time arithmetic on whole seconds plus a nanosecond part kept below one second. The checked
 * functions hold the logic and return none on overflow or a negative result; the operators and
 * mul_f64 call them and panic instead. An Instant is a Duration read from the monotonic clock, so
 * its arithmetic goes through the same functions and has the same limits.
 */
#include "platform/base/duration.hpp"

#include "platform/base/panic.hpp"

#include <time.h>

#include <cmath>
#include <cstdio>

namespace platform::base {

namespace {

// Whole units and a fraction of `digits` digits, trailing zeros dropped.
std::string unit_amount(std::uint64_t whole, std::uint32_t fraction, int digits, const char* unit) {
  std::string text = std::to_string(whole);
  if (fraction != 0) {
    char buffer[16];
    // Leading zeros hold the decimal place: 1 ms and 50000 ns pads to "050000", is trimmed to "05"
    // and prints as "1.05ms".
    std::snprintf(buffer, sizeof buffer, "%0*u", digits, static_cast<unsigned>(fraction));
    // The fraction is not zero, so trimming stops at a digit before the text runs empty.
    std::string digits_text = buffer;
    while (digits_text.back() == '0') digits_text.pop_back();
    text += '.';
    text += digits_text;
  }
  text += unit;
  return text;
}

}  // namespace

// Nanoseconds of a second or more carry over: 1 s with 2,500,000,000 ns becomes 3 s and
// 500,000,000 ns.
Duration::Duration(std::uint64_t secs, std::uint32_t nanos) {
  const std::uint32_t carry = nanos / NANOS_PER_SEC;
  if (secs > UINT64_MAX - carry)
    panic("overflow in Duration::new: the carried nanoseconds exceed the seconds");
  secs_ = secs + carry;
  nanos_ = nanos % NANOS_PER_SEC;
}

std::optional<Duration> Duration::checked_from_nanos(DurationNanos nanos) noexcept {
  const DurationNanos secs = nanos / NANOS_PER_SEC;
  if (secs > UINT64_MAX) return std::nullopt;
  return raw(static_cast<std::uint64_t>(secs), static_cast<std::uint32_t>(nanos % NANOS_PER_SEC));
}

std::optional<Duration> Duration::checked_add(Duration other) const noexcept {
  if (secs_ > UINT64_MAX - other.secs_) return std::nullopt;
  std::uint64_t secs = secs_ + other.secs_;
  // Both parts are below 10^9, so the sum fits 32 bits and carries at most one second.
  std::uint32_t nanos = nanos_ + other.nanos_;
  if (nanos >= NANOS_PER_SEC) {
    // The seconds may fit on their own and still overflow through the carry.
    if (secs == UINT64_MAX) return std::nullopt;
    ++secs;
    nanos -= NANOS_PER_SEC;
  }
  return raw(secs, nanos);
}

std::optional<Duration> Duration::checked_sub(Duration other) const noexcept {
  // Past this test neither the seconds nor the borrow below can wrap.
  if (*this < other) return std::nullopt;
  std::uint64_t secs = secs_ - other.secs_;
  std::uint32_t nanos = nanos_;
  if (nanos < other.nanos_) {
    // secs >= 1 here: *this >= other with fewer nanoseconds means more seconds.
    --secs;
    nanos += NANOS_PER_SEC;
  }
  return raw(secs, nanos - other.nanos_);
}

// The one failure of checked_sub is a larger `other`, so the fallback clamps a negative difference
// to zero.
Duration Duration::saturating_sub(Duration other) const noexcept { return checked_sub(other).value_or(ZERO); }

std::optional<Duration> Duration::checked_mul(std::uint32_t factor) const noexcept {
  // The product stays below 2^126 (94 bits of nanoseconds times 32 bits), so only the final range
  // check can refuse it.
  return checked_from_nanos(as_nanos() * factor);
}

std::optional<Duration> Duration::checked_mul_f64(double factor) const noexcept {
  // `!(factor >= 0.0)` also refuses NaN.
  if (!(factor >= 0.0) || !std::isfinite(factor)) return std::nullopt;
  const double product = as_secs_f64() * factor;
  if (!std::isfinite(product)) return std::nullopt;
  if (product == 0.0) return ZERO;
  // product = mantissa * 2^shift exactly, with a 53-bit integer mantissa; the
  // nanoseconds mantissa * 10^9 * 2^shift are then rounded in integers, with
  // no float rounding on the way.
  int exponent = 0;
  const double fraction = std::frexp(product, &exponent);
  // The largest duration is below 2^65 seconds: anything at or above 2^66 overflows.
  if (exponent > 66) return std::nullopt;
  // frexp gives a fraction in [0.5, 1), so scaling by 2^53 yields a whole number and the cast
  // loses nothing.
  const auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
  const DurationNanos scaled = static_cast<DurationNanos>(mantissa) * NANOS_PER_SEC;  // below 2^83
  const int shift = exponent - 53;
  // The shift is at most 13 here, which keeps the value below 2^96.
  if (shift >= 0) return checked_from_nanos(scaled << shift);
  const int right = -shift;
  // Past 83 bits of shift the value is below half a nanosecond.
  if (right > 83) return ZERO;
  DurationNanos whole = scaled >> right;
  const DurationNanos rest = scaled & ((DurationNanos{1} << right) - 1);
  // `right` is at least 1 at this point, so the shift count is not negative.
  const DurationNanos half = DurationNanos{1} << (right - 1);
  // Rounds to nearest, ties to even: 1/1024 s is 976562.5 ns and becomes 976562, while 3/1024 s is
  // 2929687.5 ns and becomes 2929688.
  if (rest > half || (rest == half && (whole & 1) != 0)) ++whole;
  return checked_from_nanos(whole);
}

Duration Duration::mul_f64(double factor) const {
  // Tested here as well as in checked_mul_f64, whose empty result does not tell a bad factor from
  // an overflow; the two panics differ.
  if (!(factor >= 0.0) || !std::isfinite(factor)) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%g", factor);
    panic(std::string("cannot multiply a duration by a negative or non-finite factor: ") + buffer);
  }
  std::optional<Duration> product = checked_mul_f64(factor);
  if (!product) panic("overflow when multiplying a duration by a float");
  return *product;
}

Duration operator+(Duration a, Duration b) {
  std::optional<Duration> sum = a.checked_add(b);
  if (!sum) panic("overflow when adding durations");
  return *sum;
}

Duration operator-(Duration a, Duration b) {
  std::optional<Duration> difference = a.checked_sub(b);
  if (!difference) panic("overflow when subtracting durations");
  return *difference;
}

// Picks the largest unit with a nonzero whole part; a zero duration falls through to "0ns".
std::string Duration::to_debug_string() const {
  if (secs_ > 0) return unit_amount(secs_, nanos_, 9, "s");
  if (nanos_ >= NANOS_PER_MILLI)
    return unit_amount(nanos_ / NANOS_PER_MILLI, nanos_ % NANOS_PER_MILLI, 6, "ms");
  if (nanos_ >= NANOS_PER_MICRO)
    return unit_amount(nanos_ / NANOS_PER_MICRO, nanos_ % NANOS_PER_MICRO, 3, "\u00b5s");
  return unit_amount(nanos_, 0, 0, "ns");
}

Instant Instant::now() noexcept {
  timespec ts{};
  // This clock is not moved by setting the wall clock, so later readings do not go backwards.
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // The monotonic clock never reads before its zero.
  return from_clock_reading(
      Duration(static_cast<std::uint64_t>(ts.tv_sec), static_cast<std::uint32_t>(ts.tv_nsec)));
}

std::optional<Instant> Instant::checked_add(Duration d) const noexcept {
  std::optional<Duration> reading = reading_.checked_add(d);
  if (!reading) return std::nullopt;
  return from_clock_reading(*reading);
}

// None when the result would lie before the clock's zero, since a reading cannot be negative.
std::optional<Instant> Instant::checked_sub(Duration d) const noexcept {
  std::optional<Duration> reading = reading_.checked_sub(d);
  if (!reading) return std::nullopt;
  return from_clock_reading(*reading);
}

Instant operator+(Instant i, Duration d) {
  std::optional<Instant> moved = i.checked_add(d);
  if (!moved) panic("overflow when adding duration to instant");
  return *moved;
}

// Panics where checked_sub gives none, so a step back that may pass the clock's zero belongs with
// checked_sub.
Instant operator-(Instant i, Duration d) {
  std::optional<Instant> moved = i.checked_sub(d);
  if (!moved) panic("overflow when subtracting duration from instant");
  return *moved;
}

}  // namespace platform::base
