#pragma once

// The cursor shape of a window, module kelvra_window::cursor.
//
// - `CursorIcon`: a component on a window entity, read by the window runner. Its one variant,
//   `System`, holds one of the operating system's standard shapes (`SystemCursorIcon`); the
//   default is System(Default). It is held as a std::variant of one struct per variant, like the
//   window settings enums, so that further variants keep their indices.
//
// Entities are cloned with a copy of the component. Reflection is in
// kelvra_window/reflect/cursor.hpp.

#include "kelvra_window/cursor/system_cursor.hpp"

#include <kelvra_ecs/component/component_clone.hpp>

#include <variant>

namespace kelvra_window::cursor {

using system_cursor::SystemCursorIcon;

namespace cursor_icon {
struct System {
  SystemCursorIcon field0 = SystemCursorIcon::Default;
  friend bool operator==(const System&, const System&) = default;
};
}  // namespace cursor_icon

struct CursorIcon : std::variant<cursor_icon::System> {
  using System = cursor_icon::System;
  using variant::variant;
  CursorIcon() = default;
  CursorIcon(SystemCursorIcon icon) : variant(System{icon}) {}  // NOLINT: a shape is an icon

  friend bool operator==(const CursorIcon& a, const CursorIcon& b) {
    return static_cast<const variant&>(a) == static_cast<const variant&>(b);
  }

  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<CursorIcon>();
  }
};

}  // namespace kelvra_window::cursor
