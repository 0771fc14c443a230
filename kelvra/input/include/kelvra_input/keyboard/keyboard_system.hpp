#pragma once

#include "kelvra_input/button_input.hpp"
#include "kelvra_input/keyboard/keyboard_input.hpp"

#include <kelvra_ecs/change_detection/change_detection.hpp>
#include <kelvra_ecs/message/message_param.hpp>

namespace kelvra_input::keyboard {

// Once per frame: forgets the last frame's just-pressed and just-released keys of both stores
// without marking them changed; applies every unread key message in order, physical key first,
// marking both stores changed for each; then, if keyboard focus was lost, releases every physical
// key (logical keys leave through their own release messages) and reads all focus-loss messages.
void keyboard_input_system(kelvra_ecs::ResMut<ButtonInput<KeyCode>> key_input,
                           kelvra_ecs::ResMut<ButtonInput<Key>> logical_key_input,
                           kelvra_ecs::MessageReader<KeyboardInput> keyboard_input,
                           kelvra_ecs::MessageReader<KeyboardFocusLost> focus_lost);

}  // namespace kelvra_input::keyboard

namespace kelvra_input::button_input {
// The forms the keyboard system calls, compiled once.
extern template class ButtonInput<keyboard::KeyCode>;
extern template class ButtonInput<keyboard::Key>;
}  // namespace kelvra_input::button_input
