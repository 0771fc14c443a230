// The start-up registration nodes of the lights' render-world visible-mesh lists.

#include "kelvra_pbr/reflect/light_components.hpp"

#include <kelvra_reflect/type/automatic.hpp>

KELVRA_REGISTER_FOR_REFLECTION(kelvra_pbr::components::RenderVisibleMeshEntities);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_pbr::components::RenderCubemapVisibleEntities);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_pbr::components::RenderCascadesVisibleEntities);
