// The start-up registration nodes of the cascade types: the configuration, the cascade record and
// the cascades component. The cascade list and the entity map enter as field types.

#include "kelvra_light/reflect/cascade.hpp"

#include <kelvra_reflect/type/automatic.hpp>

KELVRA_REGISTER_FOR_REFLECTION(kelvra_light::CascadeShadowConfig);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_light::Cascade);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_light::Cascades);
