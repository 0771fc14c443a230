#pragma once

namespace platform::base {

// The range that covers everything: no bounds, no data.
struct RangeFull {
  friend constexpr bool operator==(RangeFull, RangeFull) { return true; }
};

}  // namespace platform::base
