#pragma once

// Reflection of the lifecycle events and the removed-component message.
//
// - `Add`, `Insert`, `Replace`, `Remove` and `Despawn` reflect as structs of
//   one field "entity" under "kelvra_ecs::lifecycle::<ident>";
//   `RemovedComponentEntity` as a tuple struct of its entity under
//   "kelvra_ecs::lifecycle::RemovedComponentEntity".
// - Debug forms: "Add { entity: 5v1 }", "RemovedComponentEntity(5v1)".
// - Equality and construction look at the shape and the entity, not at the
//   value's type: an `Add` equals an `Insert` (or a dynamic struct) holding
//   one field "entity" with the same entity, and an `Insert` converts into an
//   `Add`; a RemovedComponentEntity equals any tuple struct whose only field
//   is the same entity. None has a reflected hash.
// - Each registration holds ReflectFromPtr and ReflectFromReflect, in this
//   order, and registers Entity.

#include "kelvra_ecs/component/lifecycle.hpp"
#include "kelvra_ecs/component/removed_components.hpp"
#include "kelvra_ecs/reflect/entity.hpp"
#include "kelvra_ecs/reflect/name.hpp"

#include <kelvra_reflect/type/type_registry.hpp>

namespace kelvra_ecs {

KELVRA_REFLECT_STRUCT(Add, KELVRA_NAMED_PATH("kelvra_ecs::lifecycle", "Add"), Traits::None,
                      field("entity", &Add::entity))
KELVRA_REFLECT_STRUCT(Insert, KELVRA_NAMED_PATH("kelvra_ecs::lifecycle", "Insert"), Traits::None,
                      field("entity", &Insert::entity))
KELVRA_REFLECT_STRUCT(Replace, KELVRA_NAMED_PATH("kelvra_ecs::lifecycle", "Replace"), Traits::None,
                      field("entity", &Replace::entity))
KELVRA_REFLECT_STRUCT(Remove, KELVRA_NAMED_PATH("kelvra_ecs::lifecycle", "Remove"), Traits::None,
                      field("entity", &Remove::entity))
KELVRA_REFLECT_STRUCT(Despawn, KELVRA_NAMED_PATH("kelvra_ecs::lifecycle", "Despawn"), Traits::None,
                      field("entity", &Despawn::entity))
KELVRA_REFLECT_TUPLE_STRUCT(RemovedComponentEntity,
                            KELVRA_NAMED_PATH("kelvra_ecs::lifecycle", "RemovedComponentEntity"),
                            Traits::Clone, field(&RemovedComponentEntity::entity))

}  // namespace kelvra_ecs

KELVRA_ECS_OWN_REFLECTION(kelvra_ecs::Add);
KELVRA_ECS_OWN_REFLECTION(kelvra_ecs::Insert);
KELVRA_ECS_OWN_REFLECTION(kelvra_ecs::Replace);
KELVRA_ECS_OWN_REFLECTION(kelvra_ecs::Remove);
KELVRA_ECS_OWN_REFLECTION(kelvra_ecs::Despawn);
KELVRA_ECS_OWN_REFLECTION(kelvra_ecs::RemovedComponentEntity);
