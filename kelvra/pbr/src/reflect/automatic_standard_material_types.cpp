// The start-up registration nodes of the standard material types.

#include "kelvra_pbr/reflect/standard_material.hpp"

#include <kelvra_reflect/type/automatic.hpp>

KELVRA_REGISTER_FOR_REFLECTION(kelvra_pbr::pbr_material::StandardMaterial);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_pbr::pbr_material::UvChannel);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_pbr::parallax::ParallaxMappingMethod);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_pbr::decal::forward::ForwardDecal);
