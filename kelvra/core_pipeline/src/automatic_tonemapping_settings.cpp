// The start-up registration nodes of the tonemapping settings.

#include "kelvra_core_pipeline/tonemapping/settings_reflect.hpp"

#include <kelvra_reflect/type/automatic.hpp>

KELVRA_REGISTER_FOR_REFLECTION(kelvra_core_pipeline::tonemapping::Tonemapping);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_core_pipeline::tonemapping::DebandDither);
