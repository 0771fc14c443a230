// The start-up registration nodes of the shadow markers and the shadow filtering method.

#include "kelvra_light/reflect/shadow_settings.hpp"

#include <kelvra_reflect/type/automatic.hpp>

KELVRA_REGISTER_FOR_REFLECTION(kelvra_light::NotShadowCaster);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_light::TransmittedShadowReceiver);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_light::ShadowFilteringMethod);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_light::NotShadowReceiver);
