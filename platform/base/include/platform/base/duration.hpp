#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>

// A span of time and a reading of the monotonic clock.
//
// A Duration is whole seconds (unsigned 64-bit) and nanoseconds (always below
// one second): it is never negative and reaches a little past 2^64 seconds.
// Arithmetic that would leave that range is a panic in the operators and an
// empty optional in the checked forms; only saturating_sub clamps.
namespace platform::base {

__extension__ using DurationNanos = unsigned __int128;

class Duration {
 public:
  static constexpr std::uint32_t NANOS_PER_SEC = 1'000'000'000;
  static constexpr std::uint32_t NANOS_PER_MILLI = 1'000'000;
  static constexpr std::uint32_t NANOS_PER_MICRO = 1'000;

  static const Duration ZERO;
  static const Duration MAX;

  constexpr Duration() noexcept = default;
  // `secs` plus `nanos`; whole seconds among the nanoseconds carry into the
  // seconds, and a carry past the largest second count panics.
  Duration(std::uint64_t secs, std::uint32_t nanos);

  [[nodiscard]] static constexpr Duration from_secs(std::uint64_t secs) noexcept { return raw(secs, 0); }
  [[nodiscard]] static constexpr Duration from_millis(std::uint64_t millis) noexcept {
    return raw(millis / 1'000, static_cast<std::uint32_t>(millis % 1'000) * NANOS_PER_MILLI);
  }
  [[nodiscard]] static constexpr Duration from_micros(std::uint64_t micros) noexcept {
    return raw(micros / 1'000'000, static_cast<std::uint32_t>(micros % 1'000'000) * NANOS_PER_MICRO);
  }
  [[nodiscard]] static constexpr Duration from_nanos(std::uint64_t nanos) noexcept {
    return raw(nanos / NANOS_PER_SEC, static_cast<std::uint32_t>(nanos % NANOS_PER_SEC));
  }
  // The duration of `nanos` nanoseconds; empty past the largest duration.
  [[nodiscard]] static std::optional<Duration> checked_from_nanos(DurationNanos nanos) noexcept;

  [[nodiscard]] constexpr std::uint64_t as_secs() const noexcept { return secs_; }
  [[nodiscard]] constexpr std::uint32_t subsec_nanos() const noexcept { return nanos_; }
  [[nodiscard]] constexpr std::uint32_t subsec_micros() const noexcept { return nanos_ / NANOS_PER_MICRO; }
  [[nodiscard]] constexpr std::uint32_t subsec_millis() const noexcept { return nanos_ / NANOS_PER_MILLI; }
  // The whole span in nanoseconds; always exact.
  [[nodiscard]] constexpr DurationNanos as_nanos() const noexcept {
    return static_cast<DurationNanos>(secs_) * NANOS_PER_SEC + nanos_;
  }
  [[nodiscard]] constexpr bool is_zero() const noexcept { return secs_ == 0 && nanos_ == 0; }

  // Seconds as floats: the seconds and the nanoseconds are converted apart
  // and summed in the width of the result, so the f32 value is never a
  // narrowed f64 value.
  [[nodiscard]] float as_secs_f32() const noexcept {
    return static_cast<float>(secs_) + static_cast<float>(nanos_) / static_cast<float>(NANOS_PER_SEC);
  }
  [[nodiscard]] double as_secs_f64() const noexcept {
    return static_cast<double>(secs_) + static_cast<double>(nanos_) / static_cast<double>(NANOS_PER_SEC);
  }

  [[nodiscard]] std::optional<Duration> checked_add(Duration other) const noexcept;
  // Empty when `other` is longer than this duration.
  [[nodiscard]] std::optional<Duration> checked_sub(Duration other) const noexcept;
  // Zero when `other` is longer than this duration.
  [[nodiscard]] Duration saturating_sub(Duration other) const noexcept;
  [[nodiscard]] std::optional<Duration> checked_mul(std::uint32_t factor) const noexcept;
  // The duration nearest to this one's f64 seconds times `factor`, in whole
  // nanoseconds with ties to even (so a product under half a nanosecond is
  // zero). Empty for a negative, NaN or infinite factor and for a product
  // past the largest duration.
  [[nodiscard]] std::optional<Duration> checked_mul_f64(double factor) const noexcept;
  // The same, panicking where checked_mul_f64 gives nothing.
  [[nodiscard]] Duration mul_f64(double factor) const;

  // Panic on overflow, or when the difference would be negative.
  friend Duration operator+(Duration a, Duration b);
  friend Duration operator-(Duration a, Duration b);
  Duration& operator+=(Duration other) { return *this = *this + other; }
  Duration& operator-=(Duration other) { return *this = *this - other; }

  friend constexpr bool operator==(Duration, Duration) noexcept = default;
  friend constexpr std::strong_ordering operator<=>(Duration, Duration) noexcept = default;

  // The debug form: the exact value in the largest unit of s, ms, µs and ns
  // that is at most the value, with the fraction's trailing zeros dropped:
  // "1.5s", "250ms", "16.666667ms", "1µs", "0ns".
  [[nodiscard]] std::string to_debug_string() const;

 private:
  [[nodiscard]] static constexpr Duration raw(std::uint64_t secs, std::uint32_t nanos) noexcept {
    Duration d;
    d.secs_ = secs;
    d.nanos_ = nanos;
    return d;
  }

  std::uint64_t secs_ = 0;
  std::uint32_t nanos_ = 0;
};

inline constexpr Duration Duration::ZERO{};
inline constexpr Duration Duration::MAX = Duration::raw(UINT64_MAX, Duration::NANOS_PER_SEC - 1);

// A reading of the monotonic clock, held as the span since the clock's zero.
// Instants compare in time order; the span between two never fails (it is
// zero when the "earlier" one is later), while moving an instant out of the
// range of readings panics.
class Instant {
 public:
  constexpr Instant() noexcept = default;

  // The monotonic clock now.
  [[nodiscard]] static Instant now() noexcept;
  // The instant `reading` after the clock's zero, for tests and for readings
  // taken elsewhere.
  [[nodiscard]] static constexpr Instant from_clock_reading(Duration reading) noexcept {
    Instant i;
    i.reading_ = reading;
    return i;
  }
  [[nodiscard]] constexpr Duration clock_reading() const noexcept { return reading_; }

  // The span from `earlier` to this instant; zero when `earlier` is later.
  [[nodiscard]] Duration duration_since(Instant earlier) const noexcept {
    return reading_.saturating_sub(earlier.reading_);
  }
  [[nodiscard]] std::optional<Instant> checked_add(Duration d) const noexcept;
  [[nodiscard]] std::optional<Instant> checked_sub(Duration d) const noexcept;

  friend Duration operator-(Instant later, Instant earlier) noexcept { return later.duration_since(earlier); }
  // Panic when the result leaves the range of readings.
  friend Instant operator+(Instant i, Duration d);
  friend Instant operator-(Instant i, Duration d);

  friend constexpr bool operator==(Instant, Instant) noexcept = default;
  friend constexpr std::strong_ordering operator<=>(Instant, Instant) noexcept = default;

 private:
  Duration reading_;
};

}  // namespace platform::base
