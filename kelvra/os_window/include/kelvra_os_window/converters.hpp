#pragma once

// Conversions between the window shell's values and the engine's, module kelvra_os_window::converters.

#include <kelvra_ecs/entity/entity.hpp>
#include <kelvra_input/button_state.hpp>
#include <kelvra_input/keyboard/key.hpp>
#include <kelvra_input/keyboard/key_code.hpp>
#include <kelvra_input/keyboard/keyboard_input.hpp>
#include <kelvra_input/mouse.hpp>
#include <kelvra_input/touch.hpp>
#include <kelvra_window/cursor/system_cursor.hpp>
#include <kelvra_window/window/settings_enums.hpp>

#include <platform/base/saturating.hpp>
#include <platform/event_loop/cursor.hpp>
#include <platform/event_loop/event.hpp>
#include <platform/event_loop/keyboard.hpp>
#include <platform/event_loop/window.hpp>

#include <cmath>
#include <concepts>
#include <limits>

namespace kelvra_os_window::converters {

using platform::base::saturating_float_to_int;

namespace el = platform::event_loop;

// ---- From the event loop to the engine ----

// The platform's code of an unnamed physical key. A macOS or Windows code that does not fit the
// engine's 16 bits cannot be a real code of those platforms and gives `Unidentified`.
[[nodiscard]] kelvra_input::keyboard::NativeKeyCode convert_native_key_code(const el::NativeKeyCode& code);
// A named key passes by its ordinal (the engine counts from 1, after `Unidentified`).
[[nodiscard]] kelvra_input::keyboard::KeyCode convert_key_code(el::KeyCode code);
[[nodiscard]] kelvra_input::keyboard::KeyCode convert_physical_key(const el::PhysicalKey& key);

// The platform's value of an unnamed logical key; the 16-bit kinds as for the key codes.
[[nodiscard]] kelvra_input::keyboard::NativeKey convert_native_key(const el::NativeKey& key);
[[nodiscard]] kelvra_input::keyboard::Key convert_named_key(el::NamedKey key);
[[nodiscard]] kelvra_input::keyboard::Key convert_logical_key(const el::LogicalKey& key);

[[nodiscard]] kelvra_input::ButtonState convert_element_state(el::ElementState state);
[[nodiscard]] kelvra_input::mouse::MouseButton convert_mouse_button(const el::MouseButton& button);
[[nodiscard]] kelvra_input::touch::TouchPhase convert_touch_phase(el::TouchPhase phase);
[[nodiscard]] kelvra_input::touch::ForceTouch convert_force(const el::Force& force);
[[nodiscard]] kelvra_window::window::WindowTheme convert_theme(el::Theme theme);

// One key event of `window` as the engine's message: both keys, the state, the typed text (already
// well-formed UTF-8) and the repeat flag.
[[nodiscard]] kelvra_input::keyboard::KeyboardInput convert_keyboard_input(const el::KeyEvent& event,
                                                                           kelvra_ecs::Entity window);

// ---- From the engine to the event loop ----

// A system cursor shape passes by its ordinal.
[[nodiscard]] el::CursorIcon convert_system_cursor_icon(
    kelvra_window::cursor::system_cursor::SystemCursorIcon icon);
[[nodiscard]] el::CursorGrabMode convert_cursor_grab_mode(kelvra_window::window::CursorGrabMode mode);
[[nodiscard]] el::WindowLevel convert_window_level(kelvra_window::window::WindowLevel level);
[[nodiscard]] el::Theme convert_window_theme(kelvra_window::window::WindowTheme theme);

}  // namespace kelvra_os_window::converters
