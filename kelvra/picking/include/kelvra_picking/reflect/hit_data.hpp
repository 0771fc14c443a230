#pragma once

// Reflection of `HitData` ("kelvra_picking::backend::HitData"): a struct of "camera" (`Entity`),
// "depth" (`f32`), "position" and "normal" (both "std::Option<vecmath::Vec3>"). Its own equality
// (a value of another type, a dynamic one included, is unequal); printed and hashed by the generic
// struct forms (no hash). The (entity, hit) pair is the core's tuple
// "(kelvra_ecs::entity::Entity, kelvra_picking::backend::HitData)" and the list of pairs its
// growable list "std::Vec<(...)>", both composed on first use in the core's generic cells.

#include "kelvra_picking/backend/hit_data.hpp"

#include <kelvra_ecs/reflect/entity.hpp>
#include <kelvra_reflect/builtins/option.hpp>
#include <kelvra_reflect/builtins/vecmath.hpp>
#include <kelvra_reflect/declare/struct_ops.hpp>
#include <kelvra_reflect/kinds/list.hpp>
#include <kelvra_reflect/kinds/tuple.hpp>

namespace kelvra_picking::backend {

KELVRA_REFLECT_STRUCT(HitData, KELVRA_NAMED_PATH("kelvra_picking::backend", "HitData"),
                      Traits::PartialEq | Traits::Clone, field("camera", &HitData::camera),
                      field("depth", &HitData::depth), field("position", &HitData::position),
                      field("normal", &HitData::normal))

}  // namespace kelvra_picking::backend
