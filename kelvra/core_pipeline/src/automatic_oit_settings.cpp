// The start-up registration node of the OIT camera settings.

#include "kelvra_core_pipeline/oit/settings_reflect.hpp"

#include <kelvra_reflect/type/automatic.hpp>

KELVRA_REGISTER_FOR_REFLECTION(kelvra_core_pipeline::oit::OrderIndependentTransparencySettings);
