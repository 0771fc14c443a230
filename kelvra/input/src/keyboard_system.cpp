/*
 * Turns the frame's keyboard messages into the state of two button stores, one by physical key and
 * one by logical key. The order matters: the per-frame state is cleared first, then the events are
 * applied, and a focus loss is handled last.
 */
#include "kelvra_input/keyboard/keyboard_system.hpp"

namespace kelvra_input::button_input {
template class ButtonInput<keyboard::KeyCode>;
template class ButtonInput<keyboard::Key>;
}  // namespace kelvra_input::button_input

namespace kelvra_input::keyboard {

void keyboard_input_system(kelvra_ecs::ResMut<ButtonInput<KeyCode>> key_input,
                           kelvra_ecs::ResMut<ButtonInput<Key>> logical_key_input,
                           kelvra_ecs::MessageReader<KeyboardInput> keyboard_input,
                           kelvra_ecs::MessageReader<KeyboardFocusLost> focus_lost) {
  // The reset happens every run, so it goes around change detection; otherwise the stores would
  // count as changed in frames without input.
  key_input.bypass_change_detection().clear();
  logical_key_input.bypass_change_detection().clear();

  for (const KeyboardInput& event : keyboard_input.read()) {
    // Taken inside the loop, so that mutable access is made only when there is an event to apply.
    ButtonInput<KeyCode>& keys = *key_input;
    ButtonInput<Key>& logical_keys = *logical_key_input;
    if (event.state == ButtonState::Pressed) {
      keys.press(event.key_code);
      logical_keys.press(event.logical_key);
    } else {
      keys.release(event.key_code);
      logical_keys.release(event.logical_key);
    }
  }

  // Coming after the events, this also releases a physical key pressed in the same frame.
  if (!focus_lost.is_empty()) {
    key_input->release_all();
    // Marks the messages as read, so that the next run does not release the keys again for the
    // same focus loss.
    focus_lost.clear();
  }
}

}  // namespace kelvra_input::keyboard
