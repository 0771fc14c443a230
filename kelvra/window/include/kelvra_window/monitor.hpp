#pragma once

// The displays of module kelvra_window::monitor.
//
// - `Monitor`: a component, one per display the window runner knows, on an entity of its own: the
//   display's name, size and origin in physical pixels, refresh rate in millihertz, scale factor
//   and the video modes it supports. A copy copies the name and the modes.
// - `PrimaryMonitor`: a marker component on the entity of the display the operating system calls
//   primary.
// - `VideoMode`: one mode a display supports: its size in physical pixels, bit depth and refresh
//   rate in millihertz.
//
// Entities are cloned with a copy of each of the two components. Reflection is in
// kelvra_window/reflect/monitor.hpp.

#include <kelvra_ecs/component/component_clone.hpp>

#include <platform/vecmath/vec.hpp>

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvra_window::monitor {

struct VideoMode {
  vecmath::UVec2 physical_size;
  unsigned short bit_depth = 0;
  unsigned int refresh_rate_millihertz = 0;

  friend bool operator==(const VideoMode&, const VideoMode&) = default;
};

struct Monitor {
  // As the operating system reports it; absent when it reports none.
  std::optional<std::string> name;
  std::uint32_t physical_height = 0;
  std::uint32_t physical_width = 0;
  // The display's origin in the desktop's coordinate space.
  vecmath::IVec2 physical_position;
  // Absent when the operating system reports none.
  std::optional<std::uint32_t> refresh_rate_millihertz;
  // Physical pixels per logical pixel.
  double scale_factor = 1.0;
  // In the order the window runner lists them.
  std::vector<VideoMode> video_modes;

  friend bool operator==(const Monitor&, const Monitor&) = default;

  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<Monitor>();
  }
};

struct PrimaryMonitor {
  friend bool operator==(const PrimaryMonitor&, const PrimaryMonitor&) = default;

  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<PrimaryMonitor>();
  }
};

}  // namespace kelvra_window::monitor
