#pragma once

// Monitors and their video modes, as snapshots taken when the loop lists them.

#include "platform/event_loop/geometry.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::event_loop {

// One mode a monitor can be driven in. `monitor` is the identity key of the monitor it belongs to.
struct VideoMode {
  PhysicalSize<std::uint32_t> size;
  std::uint16_t bit_depth = 0;
  std::uint32_t refresh_rate_millihertz = 0;
  std::string monitor;
  friend bool operator==(const VideoMode&, const VideoMode&) = default;
};

// One display as it was when listed. Two handles are the same monitor when their keys are equal;
// a display that stays attached keeps its key from one listing to the next.
struct MonitorHandle {
  std::string key;
  std::optional<std::string> name;
  PhysicalSize<std::uint32_t> size;
  PhysicalPosition<std::int32_t> position;
  double scale_factor = 1.0;
  std::optional<std::uint32_t> refresh_rate_millihertz;
  std::vector<VideoMode> video_modes;

  // Identity, not equality of the snapshot.
  friend bool operator==(const MonitorHandle& a, const MonitorHandle& b) { return a.key == b.key; }
};

}  // namespace platform::event_loop
