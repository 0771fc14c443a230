// The start-up registration nodes of the ECS's reflected names, hierarchy and
// observer components, lifecycle events and removed-component messages. The
// entity id and the vector of entities have none: they enter the registry as
// the field types of these.

#include "kelvra_ecs/reflect/hierarchy.hpp"
#include "kelvra_ecs/reflect/lifecycle.hpp"
#include "kelvra_ecs/reflect/name.hpp"

#include <kelvra_reflect/type/automatic.hpp>

KELVRA_REGISTER_FOR_REFLECTION(kelvra_ecs::Name);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_ecs::ChildOf);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_ecs::Children);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_ecs::ObservedBy);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_ecs::Add);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_ecs::Insert);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_ecs::Replace);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_ecs::Remove);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_ecs::Despawn);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_ecs::RemovedComponentEntity);
