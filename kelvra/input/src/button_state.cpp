/*
 * Names a button state for debug text; any value other than Pressed reads as "Released".
 */
#include "kelvra_input/button_state.hpp"

namespace kelvra_input {

const char* button_state_name(ButtonState state) {
  return state == ButtonState::Pressed ? "Pressed" : "Released";
}

}  // namespace kelvra_input
