#pragma once

// The window runner's systems in `Last`, module kelvra_os_window::system, and the per-window state
// they keep.

#include <kelvra_ecs/change_detection/change_detection.hpp>
#include <kelvra_ecs/message/message_param.hpp>
#include <kelvra_ecs/query/query.hpp>
#include <kelvra_input/keyboard/keyboard_input.hpp>
#include <kelvra_window/event/messages.hpp>
#include <kelvra_window/event/window_event.hpp>

#include <platform/base/hash.hpp>

#include <string_view>

namespace kelvra_os_window::system {

inline constexpr std::string_view LOG_TARGET = "kelvra_os_window::system";

// The keys held down in one window, by physical key, with the logical key their press produced.
// The OS event translation inserts a key on press and removes it on release; a focus loss drains it.
struct OsWindowPressedKeys {
  platform::base::HashMap<kelvra_input::keyboard::KeyCode, kelvra_input::keyboard::Key> keys;
};

// Reports the keys still held as released when keyboard focus has left the application: reads every
// pending `WindowFocused`; when none reports focus gained and some report focus lost, writes one
// `KeyboardFocusLost` (after a `WindowEvent` carrying it), then, for each window that lost focus,
// in message order, drains its `OsWindowPressedKeys` and writes for each held key a release
// `KeyboardInput` (no text, no repeat) after a `WindowEvent` carrying a copy. A window without
// pressed keys, or gone, is skipped. Focus moving between two windows of the app in one frame writes
// nothing and leaves the maps alone.
void check_keyboard_focus_lost(
    kelvra_ecs::MessageReader<kelvra_window::event::WindowFocused> focus_events,
    kelvra_ecs::MessageWriter<kelvra_input::keyboard::KeyboardFocusLost> focus_lost,
    kelvra_ecs::MessageWriter<kelvra_input::keyboard::KeyboardInput> keyboard_input,
    kelvra_ecs::MessageWriter<kelvra_window::event::WindowEvent> window_events,
    kelvra_ecs::Query<kelvra_ecs::Mut<OsWindowPressedKeys>> pressed_keys);

}  // namespace kelvra_os_window::system
