// The start-up registration nodes of the material binding ids.

#include "kelvra_pbr/reflect/material_bind_groups.hpp"

#include <kelvra_reflect/type/automatic.hpp>

KELVRA_REGISTER_FOR_REFLECTION(kelvra_pbr::material_bind_groups::MaterialBindingId);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_pbr::material_bind_groups::MaterialBindGroupSlot);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_pbr::material_bind_groups::MaterialBindGroupIndex);
