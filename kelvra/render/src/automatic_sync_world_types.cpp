// The start-up registration nodes of the pairing components and of the float range.

#include "kelvra_render/sync_world_reflect.hpp"

#include <kelvra_reflect/builtins/std_values.hpp>
#include <kelvra_reflect/type/automatic.hpp>

#include <platform/base/range.hpp>

KELVRA_REGISTER_FOR_REFLECTION(kelvra_render::sync_world::SyncToRenderWorld);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_render::sync_world::TemporaryRenderEntity);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_render::sync_world::MainEntity);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_render::sync_world::RenderEntity);
KELVRA_REGISTER_FOR_REFLECTION(platform::base::Range<kelvra_reflect::f32>);
