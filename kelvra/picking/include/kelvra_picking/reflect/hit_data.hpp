#pragma once

// Reflection of `HitData` ("kelvra_picking::backend::HitData"): a struct of "camera" (`Entity`),
// "depth" (`f32`), "position" and "normal" (both "std::Option<vecmath::Vec3>"). Its own equality
// (a value of another type, a dynamic one included, is unequal); printed and hashed by the generic
// struct forms (no hash). The (entity, hit) pair is the core's tuple
// "(kelvra_ecs::entity::Entity, kelvra_picking::backend::HitData)" and the list of pairs its
// growable list "std::Vec<(...)>", both composed on first use in the core's generic cells. The list
// refuses a value that does not become a pair without stopping: `push` and `insert` log
// "Attempted to push invalid value of type {}." (or "insert") as a warning and keep the list as it
// was, so a list patch from scene text whose extra item lacks a hit field skips that item.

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

template <>
void kelvra_reflect::ListOps<kelvra_picking::backend::EntityHit>::push(void* p, PartialReflectBox value);
template <>
void kelvra_reflect::ListOps<kelvra_picking::backend::EntityHit>::insert(void* p, usize index,
                                                                         PartialReflectBox value);
