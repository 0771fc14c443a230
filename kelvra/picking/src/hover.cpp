// The hover components' debug forms.

#include "kelvra_picking/hover.hpp"

#include <kelvra_reflect/debug.hpp>

namespace kelvra_picking::hover {

// The value prints without a field name, in the form `Hovered(...)`, unlike the named fields of
// the root picking types.
DebugResult Hovered::debug(kelvra_reflect::Formatter& f) const {
  return f.debug_tuple("Hovered").field(field0).finish();
}

DebugResult DirectlyHovered::debug(kelvra_reflect::Formatter& f) const {
  return f.debug_tuple("DirectlyHovered").field(field0).finish();
}

}  // namespace kelvra_picking::hover
