/*
 * Prints the keyboard messages for debugging, with the fields of a key event in a fixed order and
 * the focus loss as a bare name.
 */
#include "kelvra_input/keyboard/keyboard_input.hpp"

#include "kelvra_input/reflect/keyboard_messages.hpp"

#include <kelvra_reflect/debug.hpp>

namespace kelvra_input::keyboard {

namespace {

// A field in its reflected debug form: the state as "Pressed", the window as "3v1".
template <class V>
auto keyboard_reflected_field(const V& value) {
  // The callback keeps a reference, not a copy, so the value must outlive it. Here the values are
  // members of the message being printed, and the chain ends within one expression.
  return [&value](kelvra_reflect::Formatter& out) {
    return kelvra_reflect::as_partial_reflect(value).debug(out);
  };
}

}  // namespace

DebugResult KeyboardInput::debug(kelvra_reflect::Formatter& f) const {
  return f.debug_struct("KeyboardInput")
      .field("key_code", key_code)
      .field("logical_key", logical_key)
      .field_with("state", keyboard_reflected_field(state))
      .field("text", text)
      .field("repeat", repeat)
      .field_with("window", keyboard_reflected_field(window))
      .finish();
}

DebugResult KeyboardFocusLost::debug(kelvra_reflect::Formatter& f) const {
  return f.write_str("KeyboardFocusLost");
}

}  // namespace kelvra_input::keyboard
