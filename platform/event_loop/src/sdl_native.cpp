/*
 * Asks SDL for a window's X11 window and display, and reports a failed query or another window
 * system as a `HandleError`.
 */
#include "sdl_native.hpp"

#include <SDL.h>
#include <SDL_syswm.h>

#include <fmt/format.h>

namespace platform::event_loop::sdl {

platform::base::Expected<NativeHandles, HandleError> native_handles(SDL_Window* window) {
  SDL_SysWMinfo info;
  // SDL reads this version to learn the layout of the struct, so it must be set before the query.
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info)) {
    return platform::base::Unexpected(
        HandleError{fmt::format("no native handle for the window: {}", SDL_GetError())});
  }
  if (info.subsystem != SDL_SYSWM_X11) {
    return platform::base::Unexpected(HandleError{"the window is not an X11 window"});
  }
  return NativeHandles{RawWindowHandle{static_cast<std::uint64_t>(info.info.x11.window)},
                       RawDisplayHandle{info.info.x11.display, XDefaultScreen(info.info.x11.display)}};
}

}  // namespace platform::event_loop::sdl
