// The start-up registration nodes of the light-probe components.

#include "kelvra_light/reflect/probe.hpp"

#include <kelvra_reflect/type/automatic.hpp>

KELVRA_REGISTER_FOR_REFLECTION(kelvra_light::probe::LightProbe);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_light::probe::EnvironmentMapLight);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_light::probe::IrradianceVolume);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_light::probe::GeneratedEnvironmentMapLight);
