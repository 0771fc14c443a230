#pragma once

#include <platform/base/duration.hpp>

#include <optional>

namespace kelvra_time {

using platform::base::Duration;
using platform::base::Instant;

namespace real {

// The context of the wall clock: when the clock was made, and the instants of
// its first and latest updates (absent until the first update).
struct Real {
  Instant startup = Instant::now();
  std::optional<Instant> first_update;
  std::optional<Instant> last_update;

  friend bool operator==(const Real&, const Real&) = default;
};

}  // namespace real

using real::Real;

}  // namespace kelvra_time
