// The start-up registration nodes of the atmosphere types.

#include "kelvra_pbr/atmosphere/atmosphere_reflect.hpp"

#include <kelvra_reflect/type/automatic.hpp>

// Enters the four atmosphere types for start-up registration, `AtmosphereMode` included, although
// `AtmosphereSettings` also brings it in as a dependency.
KELVRA_REGISTER_FOR_REFLECTION(kelvra_pbr::atmosphere::Atmosphere);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_pbr::atmosphere::AtmosphereSettings);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_pbr::atmosphere::GpuAtmosphereSettings);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_pbr::atmosphere::AtmosphereMode);
