#pragma once

#include <cstdint>

namespace kelvra_input {

// Whether a button or key went down or up; the state every button and key message carries.
enum class ButtonState : std::uint8_t {
  Pressed = 0,
  Released = 1,
};

// "Pressed" or "Released".
const char* button_state_name(ButtonState state);

}  // namespace kelvra_input
