// The root picking types' debug forms.

#include "kelvra_picking/picking.hpp"

#include <kelvra_reflect/debug.hpp>

namespace kelvra_picking {

// The names and their order are literals in this body, so a new or renamed member reaches the
// debug text only when this chain is edited too.
DebugResult Pickable::debug(kelvra_reflect::Formatter& f) const {
  return f.debug_struct("Pickable")
      .field("should_block_lower", should_block_lower)
      .field("is_hoverable", is_hoverable)
      .finish();
}

// As with `Pickable`, a new switch stays out of the text until it gets its own line here.
DebugResult PickingSettings::debug(kelvra_reflect::Formatter& f) const {
  return f.debug_struct("PickingSettings")
      .field("is_enabled", is_enabled)
      .field("is_input_enabled", is_input_enabled)
      .field("is_hover_enabled", is_hover_enabled)
      .field("is_window_picking_enabled", is_window_picking_enabled)
      .finish();
}

}  // namespace kelvra_picking
