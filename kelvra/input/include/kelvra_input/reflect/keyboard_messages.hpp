#pragma once

// Reflection of the keyboard messages.
//
// - `KeyboardInput` ("kelvra_input::keyboard::KeyboardInput"): a struct of "key_code", "logical_key",
//   "state", "text" (the optional small string), "repeat" and "window", in that order. Equal by
//   reflection only to a concrete `KeyboardInput` with equal fields; hashed by the type, then the six
//   fields in order; the debug text is its own ("KeyboardInput { key_code: KeyA, ... }").
// - `KeyboardFocusLost` ("kelvra_input::keyboard::KeyboardFocusLost"): a struct without fields,
//   equal to any other `KeyboardFocusLost`, with no hash; its reflected debug text is the full path.
// - Both convert from any struct holding their fields by name (so any struct converts to a
//   `KeyboardFocusLost`), register the pointer views then the conversion, and have start-up nodes.

#include "kelvra_input/keyboard/keyboard_input.hpp"
#include "kelvra_input/reflect/button_state.hpp"
#include "kelvra_input/reflect/keyboard_keys.hpp"

#include <kelvra_ecs/reflect/entity.hpp>
#include <kelvra_reflect/builtins/std_values.hpp>
#include <kelvra_reflect/declare/declare.hpp>

namespace kelvra_input::keyboard {

KELVRA_REFLECT_STRUCT(KeyboardInput, KELVRA_NAMED_PATH("kelvra_input::keyboard", "KeyboardInput"),
                      Traits::Debug | Traits::PartialEq | Traits::Hash | Traits::Clone,
                      field("key_code", &KeyboardInput::key_code),
                      field("logical_key", &KeyboardInput::logical_key),
                      field("state", &KeyboardInput::state), field("text", &KeyboardInput::text),
                      field("repeat", &KeyboardInput::repeat), field("window", &KeyboardInput::window))

KELVRA_REFLECT_STRUCT(KeyboardFocusLost, KELVRA_NAMED_PATH("kelvra_input::keyboard", "KeyboardFocusLost"),
                      Traits::PartialEq | Traits::Clone)

}  // namespace kelvra_input::keyboard
