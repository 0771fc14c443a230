#pragma once

// The two keyboard messages of module kelvra_input::keyboard, which the window runner writes and the
// keyboard input system reads: `KeyboardInput`, one per key event of a window, and
// `KeyboardFocusLost`, when keyboard focus has left the application's windows and releases may never
// arrive. Their reflection is in kelvra_input/reflect/keyboard_messages.hpp.

#include "kelvra_input/button_state.hpp"
#include "kelvra_input/keyboard/key.hpp"
#include "kelvra_input/keyboard/key_code.hpp"

#include <kelvra_ecs/entity/entity.hpp>
#include <platform/base/expected.hpp>
#include <platform/base/smol_str.hpp>

#include <cstdint>
#include <optional>

namespace kelvra_reflect {
class Formatter;
struct FmtError;
}  // namespace kelvra_reflect

namespace kelvra_input::keyboard {

using DebugResult = platform::base::Expected<void, kelvra_reflect::FmtError>;

// A key went down or up in a window. Equal when all six fields are, `window` and `repeat` included.
// Made with all six fields given: the keys have no default.
struct KeyboardInput {
  KeyCode key_code;
  Key logical_key;
  ButtonState state = ButtonState::Pressed;
  // The text the key event produced, if any.
  std::optional<platform::base::SmolStr> text;
  // A press the operating system repeats while the key is held.
  bool repeat = false;
  kelvra_ecs::Entity window;

  friend bool operator==(const KeyboardInput&, const KeyboardInput&) = default;

  // Feeds the six fields in declaration order to any hasher with write_u64 and write_bytes.
  template <class H>
  void reflect_hash_into(H& h) const {
    key_code.reflect_hash_into(h);
    logical_key.reflect_hash_into(h);
    h.write_u64(static_cast<std::uint64_t>(state));
    h.write_u64(text ? 1 : 0);
    if (text) h.write_bytes(text->view());
    h.write_u64(repeat ? 1 : 0);
    h.write_u64(window.to_u64());
  }

  // "KeyboardInput { key_code: KeyA, logical_key: Character(\"a\"), state: Pressed, text: Some(\"a\"),
  // repeat: false, window: 3v1 }".
  DebugResult debug(kelvra_reflect::Formatter& f) const;
};

// Keyboard focus left the application's windows. Any two are equal.
struct KeyboardFocusLost {
  friend constexpr bool operator==(const KeyboardFocusLost&, const KeyboardFocusLost&) { return true; }

  // Its bare name.
  DebugResult debug(kelvra_reflect::Formatter& f) const;
};

}  // namespace kelvra_input::keyboard
