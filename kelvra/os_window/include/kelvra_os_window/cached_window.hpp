#pragma once

// `CachedWindow`, module kelvra_os_window: the window runner's copy of a window's `Window` as it last
// saw or applied it. Changes that came from the OS are copied here at once, so that the change
// application does not send them back to the OS.

#include <kelvra_window/window/window.hpp>

namespace kelvra_os_window {

struct CachedWindow {
  kelvra_window::window::Window window;
};

}  // namespace kelvra_os_window
