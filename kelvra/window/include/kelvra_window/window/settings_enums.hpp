#pragma once

// The small enums of the window settings, module kelvra_window::window.
//
// - Enums without payloads are enum classes whose enumerator values are the variant indices.
//   `PresentMode` and `CompositeAlphaMode` are stored as 32-bit numbers.
// - Enums with payloads are a std::variant of one struct per variant, in variant order, so the
//   alternative's index is the variant index. A unit variant is an empty struct; a tuple variant
//   holds its fields in order as `field0`, `field1`.
//
// Reflection is in kelvra_window/reflect/settings_enums.hpp.

#include "kelvra_window/monitor.hpp"

#include <kelvra_ecs/entity/entity.hpp>

#include <platform/vecmath/vec.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <variant>

namespace kelvra_window::window {

// How the window's frames are presented.
enum class PresentMode : std::uint32_t {
  AutoVsync = 0,
  AutoNoVsync = 1,
  Fifo = 2,
  FifoRelaxed = 3,
  Immediate = 4,
  Mailbox = 5,
};

// Where the window stands among the others.
enum class WindowLevel : std::uint8_t { AlwaysOnBottom = 0, Normal = 1, AlwaysOnTop = 2 };

enum class WindowTheme : std::uint8_t { Light = 0, Dark = 1 };
// The window's theme: absent leaves the appearance to the operating system.
using OptionalWindowTheme = std::optional<WindowTheme>;

// How the cursor is kept in the window.
enum class CursorGrabMode : std::uint8_t { None = 0, Confined = 1, Locked = 2 };

// How the window's alpha channel combines with what lies behind it.
enum class CompositeAlphaMode : std::uint32_t {
  Auto = 0,
  Opaque = 1,
  PreMultiplied = 2,
  PostMultiplied = 3,
  Inherit = 4,
};

// The screen edges on which the system's own gestures wait for a second swipe.
enum class ScreenEdge : std::uint8_t { None = 0, Top = 1, Left = 2, Bottom = 3, Right = 4, All = 5 };

namespace monitor_selection {
struct Current {
  friend bool operator==(const Current&, const Current&) = default;
};
struct Primary {
  friend bool operator==(const Primary&, const Primary&) = default;
};
struct Index {
  std::size_t field0 = 0;
  friend bool operator==(const Index&, const Index&) = default;
};
struct Entity {
  kelvra_ecs::Entity field0 = kelvra_ecs::PLACEHOLDER;
  friend bool operator==(const Entity&, const Entity&) = default;
};
}  // namespace monitor_selection

// Which display a window is placed or made full-screen on.
struct MonitorSelection : std::variant<monitor_selection::Current, monitor_selection::Primary,
                                       monitor_selection::Index, monitor_selection::Entity> {
  using Current = monitor_selection::Current;
  using Primary = monitor_selection::Primary;
  using Index = monitor_selection::Index;
  using Entity = monitor_selection::Entity;
  using variant::variant;

  friend bool operator==(const MonitorSelection& a, const MonitorSelection& b) {
    return static_cast<const variant&>(a) == static_cast<const variant&>(b);
  }
};

namespace video_mode_selection {
struct Current {
  friend bool operator==(const Current&, const Current&) = default;
};
struct Specific {
  monitor::VideoMode field0;
  friend bool operator==(const Specific&, const Specific&) = default;
};
}  // namespace video_mode_selection

// Which video mode an exclusive full-screen window uses.
struct VideoModeSelection : std::variant<video_mode_selection::Current, video_mode_selection::Specific> {
  using Current = video_mode_selection::Current;
  using Specific = video_mode_selection::Specific;
  using variant::variant;

  friend bool operator==(const VideoModeSelection& a, const VideoModeSelection& b) {
    return static_cast<const variant&>(a) == static_cast<const variant&>(b);
  }
};

namespace window_mode {
struct Windowed {
  friend bool operator==(const Windowed&, const Windowed&) = default;
};
struct BorderlessFullscreen {
  MonitorSelection field0;
  friend bool operator==(const BorderlessFullscreen&, const BorderlessFullscreen&) = default;
};
struct Fullscreen {
  MonitorSelection field0;
  VideoModeSelection field1;
  friend bool operator==(const Fullscreen&, const Fullscreen&) = default;
};
}  // namespace window_mode

// Windowed, borderless on a whole display, or exclusive full-screen.
struct WindowMode
    : std::variant<window_mode::Windowed, window_mode::BorderlessFullscreen, window_mode::Fullscreen> {
  using Windowed = window_mode::Windowed;
  using BorderlessFullscreen = window_mode::BorderlessFullscreen;
  using Fullscreen = window_mode::Fullscreen;
  using variant::variant;

  friend bool operator==(const WindowMode& a, const WindowMode& b) {
    return static_cast<const variant&>(a) == static_cast<const variant&>(b);
  }
};

namespace window_position {
struct Automatic {
  friend bool operator==(const Automatic&, const Automatic&) = default;
};
struct Centered {
  MonitorSelection field0;
  friend bool operator==(const Centered&, const Centered&) = default;
};
struct At {
  vecmath::IVec2 field0;
  friend bool operator==(const At&, const At&) = default;
};
}  // namespace window_position

// Where the window is placed: by the system, centred on a display, or at a physical position.
struct WindowPosition
    : std::variant<window_position::Automatic, window_position::Centered, window_position::At> {
  using Automatic = window_position::Automatic;
  using Centered = window_position::Centered;
  using At = window_position::At;
  using variant::variant;

  friend bool operator==(const WindowPosition& a, const WindowPosition& b) {
    return static_cast<const variant&>(a) == static_cast<const variant&>(b);
  }
};

namespace window_ref {
struct Primary {
  friend bool operator==(const Primary&, const Primary&) = default;
};
struct Entity {
  kelvra_ecs::Entity field0 = kelvra_ecs::PLACEHOLDER;
  friend bool operator==(const Entity&, const Entity&) = default;
};
}  // namespace window_ref

// A window named by the primary window's marker or by its entity.
struct WindowRef : std::variant<window_ref::Primary, window_ref::Entity> {
  using Primary = window_ref::Primary;
  using Entity = window_ref::Entity;
  using variant::variant;

  friend bool operator==(const WindowRef& a, const WindowRef& b) {
    return static_cast<const variant&>(a) == static_cast<const variant&>(b);
  }
};

}  // namespace kelvra_window::window
