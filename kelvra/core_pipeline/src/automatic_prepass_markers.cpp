// The start-up registration nodes of the four prepass markers.

#include "kelvra_core_pipeline/prepass/markers_reflect.hpp"

#include <kelvra_reflect/type/automatic.hpp>

KELVRA_REGISTER_FOR_REFLECTION(kelvra_core_pipeline::prepass::DepthPrepass);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_core_pipeline::prepass::NormalPrepass);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_core_pipeline::prepass::MotionVectorPrepass);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_core_pipeline::prepass::DeferredPrepass);
