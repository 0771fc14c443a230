// The start-up registration nodes of the ECS's reflected component-id, tick and
// entity-disabling types. The list of component ids has none: it enters the
// registry as the field type of DefaultQueryFilters.

#include "kelvra_ecs/reflect/entity_disabling.hpp"
#include "kelvra_ecs/reflect/tick.hpp"

#include <kelvra_reflect/type/automatic.hpp>

KELVRA_REGISTER_FOR_REFLECTION(kelvra_ecs::Disabled);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_ecs::Internal);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_ecs::DefaultQueryFilters);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_ecs::ComponentId);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_ecs::Tick);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_ecs::ComponentTicks);
