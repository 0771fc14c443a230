#include "kelvra_time/time.hpp"

#include <platform/base/panic.hpp>

#include <cstdint>

namespace kelvra_time::time {

Duration duration_rem(Duration dividend, Duration divisor) {
  if (divisor.is_zero()) platform::base::panic("duration_rem: the divisor is zero");
  // The count of whole periods, truncated to 32 bits: never more than the
  // true count, so the difference below cannot underflow.
  const auto periods = static_cast<std::uint32_t>(dividend.as_nanos() / divisor.as_nanos());
  const std::optional<Duration> whole = divisor.checked_mul(periods);
  if (!whole) platform::base::panic("overflow when multiplying a duration by a period count");
  return dividend - *whole;
}

}  // namespace kelvra_time::time
