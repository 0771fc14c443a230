// The start-up registration nodes of the entity types: the row, the generation,
// the hash and the hash set. The entity id has none: it enters the registry
// as a dependency (of the hash set's set, of the hierarchy components, of the
// arrays of entities).

#include "kelvra_ecs/reflect/entity.hpp"

#include <kelvra_reflect/type/automatic.hpp>

KELVRA_REGISTER_FOR_REFLECTION(kelvra_ecs::EntityRow);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_ecs::EntityGeneration);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_ecs::EntityHash);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_ecs::EntityHashSet);
