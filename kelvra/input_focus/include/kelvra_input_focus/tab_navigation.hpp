#pragma once

// The data components of keyboard tab navigation: `TabIndex`, an entity's place in the tab order,
// and `TabGroup`, a group with an ordering number and a modal flag. Data only: no system reads or
// writes them; they reach a world through their reflected component operations. Neither has hooks;
// cloning an entity copies them. Reflection: reflect/tab_navigation.hpp.

#include "kelvra_input_focus/input_focus.hpp"

#include <kelvra_ecs/component/component_clone.hpp>
#include <kelvra_ecs/component/component_traits.hpp>

#include <cstdint>

namespace kelvra_input_focus::tab_navigation {

// An entity's tab index (signed; 0 by default).
struct TabIndex {
  std::int32_t index = 0;

  friend constexpr bool operator==(const TabIndex&, const TabIndex&) = default;
  // "TabIndex(-1)".
  FocusDebugResult debug(kelvra_reflect::Formatter& f) const;

  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<TabIndex>();
  }
};

// A tab group: its order among groups and whether it is modal. Default: order 0, not modal.
struct TabGroup {
  std::int32_t order = 0;
  bool modal = false;

  friend constexpr bool operator==(const TabGroup&, const TabGroup&) = default;
  // "TabGroup { order: 0, modal: false }".
  FocusDebugResult debug(kelvra_reflect::Formatter& f) const;

  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<TabGroup>();
  }
};

}  // namespace kelvra_input_focus::tab_navigation

namespace kelvra_input_focus {
using tab_navigation::TabGroup;
using tab_navigation::TabIndex;
}  // namespace kelvra_input_focus
