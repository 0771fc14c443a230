#pragma once

// The root picking types, module kelvra_picking: the per-entity pickable flags (`Pickable`) and
// the package-wide switches (`PickingSettings`). The system-set label is in
// kelvra_picking/picking_systems.hpp. Reflection: kelvra_picking/reflect/picking.hpp.

#include "kelvra_picking/debug_result.hpp"

#include <kelvra_ecs/component/component_clone.hpp>

namespace kelvra_picking {

// Whether the entity blocks picking of the entities beneath it and whether it can become hovered;
// both true by default. A component; equal when both flags are.
struct Pickable {
  bool should_block_lower = true;
  bool is_hoverable = true;

  friend bool operator==(const Pickable&, const Pickable&) = default;
  // "Pickable { should_block_lower: true, is_hoverable: true }".
  DebugResult debug(kelvra_reflect::Formatter& f) const;

  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<Pickable>();
  }
};

// Picking as a whole, its pointer-input and hover stages, and the picking of windows themselves:
// all on by default. A resource; compared by reflection, field by field.
struct PickingSettings {
  bool is_enabled = true;
  bool is_input_enabled = true;
  bool is_hover_enabled = true;
  bool is_window_picking_enabled = true;

  // "PickingSettings { is_enabled: true, ... }", the four fields in order.
  DebugResult debug(kelvra_reflect::Formatter& f) const;
};

}  // namespace kelvra_picking
