#pragma once

// SDL's key and text values in the event loop's terms.

#include "platform/event_loop/keyboard.hpp"

#include <SDL.h>

#include <string>
#include <string_view>

namespace platform::event_loop::sdl {

PhysicalKey physical_key(SDL_Scancode scancode);
// The logical key of a key event before its text is known.
LogicalKey logical_key(SDL_Keycode keycode);
KeyLocation key_location(SDL_Scancode scancode);
Modifiers modifiers(Uint16 mod);

// `text` with every byte that does not begin a well-formed UTF-8 sequence, and every cut-off
// sequence, replaced by U+FFFD.
std::string well_formed_utf8(std::string_view text);

}  // namespace platform::event_loop::sdl
