// The start-up registration nodes of the ECS's reflected component-id, tick and
// entity-disabling types.

#include <kelvra_reflect/type/automatic.hpp>
