#pragma once

#include <platform/base/duration.hpp>

namespace kelvra_time {

using platform::base::Duration;

namespace fixed {

// 1/64 s: 64 fixed steps per second.
inline constexpr Duration DEFAULT_TIMESTEP = Duration::from_nanos(15'625'000);

// The context of the fixed-step clock: the length of one step, and the time
// added to the clock that no step has consumed yet. A zero timestep never
// steps.
struct Fixed {
  Duration timestep = DEFAULT_TIMESTEP;
  Duration overstep;

  friend bool operator==(const Fixed&, const Fixed&) = default;
};

}  // namespace fixed

using fixed::Fixed;

}  // namespace kelvra_time
