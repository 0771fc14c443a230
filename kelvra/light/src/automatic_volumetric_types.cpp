// The start-up registration nodes of the volumetric components.

#include "kelvra_light/reflect/volumetric.hpp"

#include <kelvra_reflect/type/automatic.hpp>

KELVRA_REGISTER_FOR_REFLECTION(kelvra_light::volumetric::VolumetricFog);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_light::volumetric::VolumetricLight);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_light::volumetric::FogVolume);
