// The start-up registration nodes of the ECS's reflected types. The entity id
// has none: it enters the registry as a field type of ChildOf and Children.

#include "kelvra_ecs/reflect/hierarchy.hpp"

#include <kelvra_reflect/type/automatic.hpp>

KELVRA_REGISTER_FOR_REFLECTION(kelvra_ecs::ChildOf);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_ecs::Children);
