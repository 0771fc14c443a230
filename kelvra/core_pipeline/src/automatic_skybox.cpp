// The start-up registration node of the skybox component.

#include "kelvra_core_pipeline/skybox/skybox_reflect.hpp"

#include <kelvra_reflect/type/automatic.hpp>

KELVRA_REGISTER_FOR_REFLECTION(kelvra_core_pipeline::skybox::Skybox);
