// The start-up registration nodes of the ambient occlusion settings.

#include "kelvra_pbr/reflect/ssao.hpp"

#include <kelvra_reflect/type/automatic.hpp>

KELVRA_REGISTER_FOR_REFLECTION(kelvra_pbr::ssao::ScreenSpaceAmbientOcclusion);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_pbr::ssao::ScreenSpaceAmbientOcclusionQualityLevel);
