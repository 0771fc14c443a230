#pragma once

#include <chrono>
#include <optional>

namespace kelvra_time {
namespace real {

// The context of the wall clock: when the clock was made, and the instants of
// its first and latest updates (absent until the first update).
struct Real {
  using Instant = std::chrono::steady_clock::time_point;

  Instant startup = std::chrono::steady_clock::now();
  std::optional<Instant> first_update;
  std::optional<Instant> last_update;
};

}  // namespace real

using real::Real;

}  // namespace kelvra_time
