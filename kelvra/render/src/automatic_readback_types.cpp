// The start-up registration node of the readback event.

#include "kelvra_render/gpu_readback_reflect.hpp"

#include <kelvra_reflect/kinds/list.hpp>
#include <kelvra_reflect/type/automatic.hpp>

KELVRA_REGISTER_FOR_REFLECTION(kelvra_render::gpu_readback::ReadbackComplete);
