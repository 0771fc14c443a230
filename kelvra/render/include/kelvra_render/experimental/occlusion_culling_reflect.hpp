#pragma once

// Reflection of `OcclusionCulling`, module "kelvra_render::experimental::occlusion_culling" (short
// path and ident: the type name): a struct without fields, built from any struct, equal to any
// struct without fields, no hash, debug text its full type path. Registered, with a start-up node:
// pointer views, conversion, component, default. The operations are compiled once, in the
// library; this header only names them.

#include "kelvra_render/experimental/occlusion_culling.hpp"

#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/type/reflect_link.hpp>

namespace kelvra_render::experimental::occlusion_culling {

KELVRA_REFLECT_STRUCT(OcclusionCulling,
                      KELVRA_NAMED_PATH("kelvra_render::experimental::occlusion_culling", "OcclusionCulling"),
                      kelvra_reflect::Traits::Default | kelvra_reflect::Traits::Clone)

namespace occlusion_culling_reflect {
extern const kelvra_reflect::ReflectTable OCCLUSION_CULLING_TABLE;
}  // namespace occlusion_culling_reflect

}  // namespace kelvra_render::experimental::occlusion_culling

KELVRA_REFLECT_LINK(
    kelvra_render::experimental::occlusion_culling::OcclusionCulling,
    kelvra_render::experimental::occlusion_culling::occlusion_culling_reflect::OCCLUSION_CULLING_TABLE)
