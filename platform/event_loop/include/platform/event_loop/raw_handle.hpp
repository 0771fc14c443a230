#pragma once

// The native handles of a window, for the GPU layer's surfaces.

#include <cstdint>

namespace platform::event_loop {

// An X11 window: the window's XID.
struct RawWindowHandle {
  std::uint64_t xlib_window = 0;
  friend bool operator==(const RawWindowHandle&, const RawWindowHandle&) = default;
};

// The X11 display connection the window lives on (a `Display*`) and its screen.
struct RawDisplayHandle {
  void* xlib_display = nullptr;
  int screen = 0;
  friend bool operator==(const RawDisplayHandle&, const RawDisplayHandle&) = default;
};

}  // namespace platform::event_loop
