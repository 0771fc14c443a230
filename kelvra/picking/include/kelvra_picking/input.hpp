#pragma once

// The switches of pointer input, module kelvra_picking::input. Reflection:
// kelvra_picking/reflect/input.hpp.

namespace kelvra_picking::input {

// Which kinds of pointer feed picking: both by default. A resource; compared and printed by
// reflection, field by field.
struct PointerInputSettings {
  bool is_touch_enabled = true;
  bool is_mouse_enabled = true;
};

}  // namespace kelvra_picking::input
