#pragma once

// Reflection of the four prepass markers, module "kelvra_core_pipeline::prepass" (short path and
// ident: the type name). Each is a struct without fields: built from any struct, applied from any
// struct (changing nothing; another kind is `MismatchedKinds` to `Struct`), equal to any struct
// without fields whatever its type, no hash, debug text its full type path. Registered, each with a
// start-up node (src/automatic_prepass_markers.cpp): pointer views, conversion, component, default,
// in that order; no dependencies. The operations are compiled once, in the library; this header only
// names them.

#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/type/reflect_link.hpp>

#include "kelvra_core_pipeline/prepass/markers.hpp"

namespace kelvra_core_pipeline::prepass {

KELVRA_REFLECT_STRUCT(DepthPrepass, KELVRA_NAMED_PATH("kelvra_core_pipeline::prepass", "DepthPrepass"),
                      kelvra_reflect::Traits::Default | kelvra_reflect::Traits::Clone)
KELVRA_REFLECT_STRUCT(NormalPrepass, KELVRA_NAMED_PATH("kelvra_core_pipeline::prepass", "NormalPrepass"),
                      kelvra_reflect::Traits::Default | kelvra_reflect::Traits::Clone)
KELVRA_REFLECT_STRUCT(MotionVectorPrepass,
                      KELVRA_NAMED_PATH("kelvra_core_pipeline::prepass", "MotionVectorPrepass"),
                      kelvra_reflect::Traits::Default | kelvra_reflect::Traits::Clone)
KELVRA_REFLECT_STRUCT(DeferredPrepass, KELVRA_NAMED_PATH("kelvra_core_pipeline::prepass", "DeferredPrepass"),
                      kelvra_reflect::Traits::Default | kelvra_reflect::Traits::Clone)

namespace markers_reflect {
extern const kelvra_reflect::ReflectTable DEPTH_PREPASS_TABLE;
extern const kelvra_reflect::ReflectTable NORMAL_PREPASS_TABLE;
extern const kelvra_reflect::ReflectTable MOTION_VECTOR_PREPASS_TABLE;
extern const kelvra_reflect::ReflectTable DEFERRED_PREPASS_TABLE;
}  // namespace markers_reflect

}  // namespace kelvra_core_pipeline::prepass

KELVRA_REFLECT_LINK(kelvra_core_pipeline::prepass::DepthPrepass,
                    kelvra_core_pipeline::prepass::markers_reflect::DEPTH_PREPASS_TABLE)
KELVRA_REFLECT_LINK(kelvra_core_pipeline::prepass::NormalPrepass,
                    kelvra_core_pipeline::prepass::markers_reflect::NORMAL_PREPASS_TABLE)
KELVRA_REFLECT_LINK(kelvra_core_pipeline::prepass::MotionVectorPrepass,
                    kelvra_core_pipeline::prepass::markers_reflect::MOTION_VECTOR_PREPASS_TABLE)
KELVRA_REFLECT_LINK(kelvra_core_pipeline::prepass::DeferredPrepass,
                    kelvra_core_pipeline::prepass::markers_reflect::DEFERRED_PREPASS_TABLE)
