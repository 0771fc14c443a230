#pragma once

#include <platform/base/duration.hpp>

namespace kelvra_time {

using platform::base::Duration;

namespace virt {

// The largest real step one advance of the virtual clock accepts by default.
inline constexpr Duration DEFAULT_MAX_DELTA = Duration::from_millis(250);

// The context of the game clock. Each advance takes the real step clamped to
// `max_delta`, scaled by `relative_speed` (or stopped while `paused`), and
// records the speed it used in `effective_speed`. `relative_speed` must be
// finite and not negative; an advance that finds it otherwise does not move
// the clock and warns.
struct Virtual {
  Duration max_delta = DEFAULT_MAX_DELTA;
  bool paused = false;
  double relative_speed = 1.0;
  double effective_speed = 1.0;

  friend bool operator==(const Virtual&, const Virtual&) = default;
};

}  // namespace virt

using virt::Virtual;

}  // namespace kelvra_time
