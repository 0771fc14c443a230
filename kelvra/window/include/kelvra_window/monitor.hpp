#pragma once

// The displays of module kelvra_window::monitor.
//
// - `VideoMode`: one mode a display supports: its size in physical pixels, bit depth and refresh
//   rate in millihertz.
//
// Reflection is in kelvra_window/reflect/monitor.hpp.

#include <platform/vecmath/vec.hpp>

#include <compare>

namespace kelvra_window::monitor {

struct VideoMode {
  vecmath::UVec2 physical_size;
  unsigned short bit_depth = 0;
  unsigned int refresh_rate_millihertz = 0;

  friend bool operator==(const VideoMode&, const VideoMode&) = default;
};

}  // namespace kelvra_window::monitor
