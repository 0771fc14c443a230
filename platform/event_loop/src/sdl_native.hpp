#pragma once

// The native handles of an SDL window. Kept apart: the system's window headers define macros
// (None, Bool, Status) that clash with ordinary names.

#include "platform/base/expected.hpp"
#include "platform/event_loop/error.hpp"
#include "platform/event_loop/raw_handle.hpp"

#include <utility>

struct SDL_Window;

namespace platform::event_loop::sdl {

struct NativeHandles {
  RawWindowHandle window;
  RawDisplayHandle display;
};

platform::base::Expected<NativeHandles, HandleError> native_handles(SDL_Window* window);

}  // namespace platform::event_loop::sdl
