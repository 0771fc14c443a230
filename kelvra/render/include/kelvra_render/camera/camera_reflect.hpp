#pragma once

// Reflection of the render-side camera components, module "kelvra_render::camera" (short path and
// ident: the type name).
//
// - `CameraRenderGraph`: opaque, handled whole and only as exactly itself: `try_apply` copies one
//   in (anything else is MismatchedTypes and nothing changes), `from_reflect` copies one (none for
//   anything else). No equality answer, no hash; debug text "CameraRenderGraph(<label>)".
//   Registered: pointer views, conversion, component; no default.
// - `TemporalJitter`: a struct with the one field `offset` (`Vec2`); built from any struct,
//   starting from (0, 0) and taking `offset` when it converts; fields of other names are ignored.
//   Registered: pointer views, conversion, default, component; dependency `Vec2`.
// - `MipBias`: a tuple struct of one f32; built from any tuple struct, field 0 when it converts,
//   else -1.0. Registered: pointer views, conversion, default, component; dependency f32.
//
// The two with fields compare by field (equal only to a value of the same shape) and have no hash.
// Start-up nodes register all three. The operations are compiled once, in the library.

#include "kelvra_render/camera/camera.hpp"

#include <kelvra_reflect/builtins/vecmath.hpp>
#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/type/reflect_link.hpp>

namespace kelvra_render::camera {

KELVRA_REFLECT_OPAQUE(CameraRenderGraph, KELVRA_NAMED_PATH("kelvra_render::camera", "CameraRenderGraph"),
                      Traits::Clone)
KELVRA_REFLECT_STRUCT(TemporalJitter, KELVRA_NAMED_PATH("kelvra_render::camera", "TemporalJitter"),
                      Traits::Default | Traits::Clone, field("offset", &TemporalJitter::offset))
KELVRA_REFLECT_TUPLE_STRUCT(MipBias, KELVRA_NAMED_PATH("kelvra_render::camera", "MipBias"),
                            Traits::Default | Traits::Clone, field(&MipBias::field0))

namespace camera_reflect {
extern const kelvra_reflect::ReflectTable CAMERA_RENDER_GRAPH_TABLE;
extern const kelvra_reflect::ReflectTable TEMPORAL_JITTER_TABLE;
extern const kelvra_reflect::ReflectTable MIP_BIAS_TABLE;
}  // namespace camera_reflect

}  // namespace kelvra_render::camera

KELVRA_REFLECT_LINK(kelvra_render::camera::CameraRenderGraph,
                    kelvra_render::camera::camera_reflect::CAMERA_RENDER_GRAPH_TABLE)
KELVRA_REFLECT_LINK(kelvra_render::camera::TemporalJitter,
                    kelvra_render::camera::camera_reflect::TEMPORAL_JITTER_TABLE)
KELVRA_REFLECT_LINK(kelvra_render::camera::MipBias, kelvra_render::camera::camera_reflect::MIP_BIAS_TABLE)
