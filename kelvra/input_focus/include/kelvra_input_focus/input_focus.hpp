#pragma once

// The two resources that describe input focus for the whole application: `InputFocus`, the entity
// that has focus (or none), and `InputFocusVisible`, whether a focus indicator is to be shown. Plain
// data: no system moves focus between entities. The `AutoFocus` hook (autofocus.hpp) and reflection
// are the only writers; nothing clears `InputFocus` when its entity is despawned. Neither resource is
// created by a plugin. Reflection: reflect/input_focus.hpp.

#include <kelvra_ecs/entity/entity.hpp>

#include <platform/base/expected.hpp>

#include <optional>

namespace kelvra_reflect {
class Formatter;
struct FmtError;
}  // namespace kelvra_reflect

namespace kelvra_input_focus {

using FocusDebugResult = platform::base::Expected<void, kelvra_reflect::FmtError>;

// The entity that has input focus; absent when nothing has it (the default).
struct InputFocus {
  std::optional<kelvra_ecs::Entity> entity;

  friend bool operator==(const InputFocus&, const InputFocus&) = default;
  // "InputFocus(None)" or "InputFocus(Some(3v0))".
  FocusDebugResult debug(kelvra_reflect::Formatter& f) const;
};

// Whether the focus is to be shown visibly. It has no default value: whoever inserts it says which.
struct InputFocusVisible {
  bool visible;

  friend bool operator==(const InputFocusVisible&, const InputFocusVisible&) = default;
  // "InputFocusVisible(true)" or "InputFocusVisible(false)".
  FocusDebugResult debug(kelvra_reflect::Formatter& f) const;
};

}  // namespace kelvra_input_focus
