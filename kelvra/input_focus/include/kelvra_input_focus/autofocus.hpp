#pragma once

// `AutoFocus`: a marker component that gives its entity input focus when it is added. Its on-add
// hook writes the entity into the `InputFocus` resource when the world holds one; nothing else reads
// or removes the marker, and removing it leaves the focus where it is. Reflection:
// reflect/autofocus.hpp.

#include "kelvra_input_focus/input_focus.hpp"

#include <kelvra_ecs/component/component_clone.hpp>
#include <kelvra_ecs/component/component_traits.hpp>

namespace kelvra_input_focus::autofocus {

// The on-add hook of `AutoFocus`: when the world holds an `InputFocus` value, marks it changed at the
// world's change tick and makes it name the context's entity, even when it named that entity
// already. Without the resource (never registered, registered but never inserted, or removed) it
// does nothing. It does not check that the entity exists and queues no command.
void on_auto_focus_added(kelvra_ecs::DeferredWorld world, kelvra_ecs::HookContext context);

// Adding it to an entity that does not have it moves the focus there; inserting it again on an
// entity that has it runs no hook.
struct AutoFocus {
  friend constexpr bool operator==(AutoFocus, AutoFocus) noexcept { return true; }
  // "AutoFocus".
  FocusDebugResult debug(kelvra_reflect::Formatter& f) const;

  static void on_add(kelvra_ecs::DeferredWorld world, kelvra_ecs::HookContext context);
  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<AutoFocus>();
  }
};

}  // namespace kelvra_input_focus::autofocus

namespace kelvra_input_focus {
using autofocus::AutoFocus;
}  // namespace kelvra_input_focus
