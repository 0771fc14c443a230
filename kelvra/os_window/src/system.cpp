#include "kelvra_os_window/system.hpp"

#include <kelvra_ecs/entity/entity.hpp>

#include <utility>
#include <vector>

namespace kelvra_os_window::system {

using kelvra_input::ButtonState;
using kelvra_input::keyboard::KeyboardFocusLost;
using kelvra_input::keyboard::KeyboardInput;
using kelvra_window::event::WindowEvent;
using kelvra_window::event::WindowFocused;

void check_keyboard_focus_lost(kelvra_ecs::MessageReader<WindowFocused> focus_events,
                               kelvra_ecs::MessageWriter<KeyboardFocusLost> focus_lost,
                               kelvra_ecs::MessageWriter<KeyboardInput> keyboard_input,
                               kelvra_ecs::MessageWriter<WindowEvent> window_events,
                               kelvra_ecs::Query<kelvra_ecs::Mut<OsWindowPressedKeys>> pressed_keys) {
  std::vector<kelvra_ecs::Entity> lost;
  bool gained = false;
  for (const WindowFocused& event : focus_events.read()) {
    if (event.focused) {
      gained = true;
    } else {
      lost.push_back(event.window);
    }
  }
  if (gained || lost.empty()) return;

  window_events.write(WindowEvent(KeyboardFocusLost{}));
  focus_lost.write(KeyboardFocusLost{});
  for (const kelvra_ecs::Entity window : lost) {
    auto held = pressed_keys.get(window);
    if (!held.has_value()) continue;
    auto& keys = held->get_mut().keys;
    for (auto& [key_code, logical_key] : keys) {
      KeyboardInput release{
          .key_code = key_code,
          .logical_key = std::move(logical_key),
          .state = ButtonState::Released,
          .text = std::nullopt,
          .repeat = false,
          .window = window,
      };
      window_events.write(WindowEvent(release));
      keyboard_input.write(std::move(release));
    }
    keys.clear();
  }
}

}  // namespace kelvra_os_window::system
