#pragma once

// The client's heads-up display: the primary window's title, rebuilt twice a second.

namespace ostrel_client {

// Seconds of frame time since the title was last rebuilt.
struct HudClock {
  float seconds = 0.0F;
};

}  // namespace ostrel_client
