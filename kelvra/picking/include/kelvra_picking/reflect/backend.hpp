#pragma once

// Reflection of the backend types.
//
// - `HitData`: kelvra_picking/reflect/hit_data.hpp.
// - `PointerHits` ("kelvra_picking::backend::PointerHits"): a struct of "pointer", "picks" (the list
//   of pairs) and "order"; compared by fields, its own debug text, no hash.
// - `RayId` ("kelvra_picking::backend::ray::RayId"): a struct of "camera" and "pointer"; its own
//   equality and hash (the camera's 64 bits, then the pointer's own hash), printed by the generic
//   struct form.

#include "kelvra_picking/backend.hpp"
#include "kelvra_picking/backend/ray.hpp"
#include "kelvra_picking/reflect/hit_data.hpp"
#include "kelvra_picking/reflect/pointer.hpp"

namespace kelvra_picking::backend {

KELVRA_REFLECT_STRUCT(PointerHits, KELVRA_NAMED_PATH("kelvra_picking::backend", "PointerHits"),
                      Traits::Clone | Traits::Debug, field("pointer", &PointerHits::pointer),
                      field("picks", &PointerHits::picks), field("order", &PointerHits::order))

}  // namespace kelvra_picking::backend

namespace kelvra_picking::backend::ray {

KELVRA_REFLECT_STRUCT(RayId, KELVRA_NAMED_PATH("kelvra_picking::backend::ray", "RayId"),
                      Traits::PartialEq | Traits::Hash | Traits::Clone, field("camera", &RayId::camera),
                      field("pointer", &RayId::pointer))

}  // namespace kelvra_picking::backend::ray
