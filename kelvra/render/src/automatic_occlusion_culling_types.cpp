// The start-up registration node of the occlusion-culling marker.

#include "kelvra_render/experimental/occlusion_culling_reflect.hpp"

#include <kelvra_reflect/type/automatic.hpp>

KELVRA_REGISTER_FOR_REFLECTION(kelvra_render::experimental::occlusion_culling::OcclusionCulling);
