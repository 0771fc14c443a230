#pragma once

#include "kelvra_ecs/entity/entity.hpp"

#include <kelvra_reflect/type/type_registry.hpp>

// The reflection of the entity id.
namespace kelvra_ecs {

KELVRA_REFLECT_OPAQUE(Entity, KELVRA_NAMED_PATH("kelvra_ecs::entity", "Entity"), Traits::Clone | Traits::PartialEq)

}  // namespace kelvra_ecs
