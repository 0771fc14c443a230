#pragma once

// The hover state of an entity, module kelvra_picking::hover. Nothing in the engine computes it;
// the components are written through the world or through reflection.
// Reflection: kelvra_picking/reflect/hover.hpp.

#include "kelvra_picking/debug_result.hpp"

#include <kelvra_ecs/component/component_clone.hpp>

#include <cstdint>

namespace kelvra_picking::hover {

// How pointers interact with the entity: one byte holding `Pressed`, `Hovered` or `None`. The
// declared order runs opposite to the stored values 2, 1, 0, so the reflected variant index is 2
// minus the stored value. The default is `None`. Equal by variant; printed as the variant name.
// A class around the byte rather than a bare enum, so that it can state its component traits.
struct PickingInteraction {
  enum Value : std::uint8_t { Pressed = 2, Hovered = 1, None = 0 };

  constexpr PickingInteraction(Value stored = None) noexcept
      : value(stored) {}  // NOLINT: a variant is a value

  Value value;

  friend constexpr bool operator==(PickingInteraction, PickingInteraction) = default;

  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<PickingInteraction>();
  }
};

// The entity is hovered (false by default). Immutable: a new value arrives only by insertion,
// which replaces the whole value. Printed "Hovered(true)".
struct Hovered {
  bool field0 = false;

  friend bool operator==(const Hovered&, const Hovered&) = default;
  DebugResult debug(kelvra_reflect::Formatter& f) const;

  static constexpr bool MUTABLE = false;
  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<Hovered>();
  }
};

// The entity itself is hovered directly; the same shape as `Hovered`, a distinct type.
struct DirectlyHovered {
  bool field0 = false;

  friend bool operator==(const DirectlyHovered&, const DirectlyHovered&) = default;
  DebugResult debug(kelvra_reflect::Formatter& f) const;

  static constexpr bool MUTABLE = false;
  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<DirectlyHovered>();
  }
};

}  // namespace kelvra_picking::hover
