// The start-up registration nodes of the entity types: the row, the generation,
// the hash and the hash set.

#include "kelvra_ecs/reflect/entity.hpp"

#include <kelvra_reflect/type/automatic.hpp>
