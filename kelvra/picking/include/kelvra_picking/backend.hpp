#pragma once

// What picking backends report, module kelvra_picking::backend: the hit of a pointer on an entity
// (`HitData`, kelvra_picking/backend/hit_data.hpp) and a set of hits for one pointer
// (`PointerHits`). No backend exists in the engine; the values are created through reflection.
// Reflection: kelvra_picking/reflect/backend.hpp.

#include "kelvra_picking/backend/hit_data.hpp"
#include "kelvra_picking/debug_result.hpp"
#include "kelvra_picking/pointer.hpp"

namespace kelvra_picking::backend {

// The hits reported for one pointer, with the order value of the report. Compared by reflection,
// field by field; printed "PointerHits { pointer: Mouse, picks: [...], order: 0.0 }".
struct PointerHits {
  pointer::PointerId pointer;
  EntityHits picks;
  float order = 0.0F;

  DebugResult debug(kelvra_reflect::Formatter& f) const;
};

}  // namespace kelvra_picking::backend
