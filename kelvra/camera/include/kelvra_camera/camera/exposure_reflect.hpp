#pragma once

// Reflection of the exposure, the main texture usages and the resolution override, module
// "kelvra_camera::camera" (short path and ident: the type name).
//
// - `Exposure` and `CameraMainTextureUsages`: opaque values, handled whole and only as exactly
//   themselves: `try_apply` copies one in (anything else is MismatchedTypes and nothing changes),
//   `from_reflect` copies one (none for anything else, dynamic values included). No hash, no
//   equality answer; the debug text is "Reflect(<type path>)". Registered: pointer views,
//   conversion, component, default. No serialised form.
// - `MainPassResolutionOverride`: a tuple struct of one `UVec2`, built from a tuple struct whose
//   field 0 converts (no result otherwise), applied and compared by position. Registered: pointer
//   views, conversion, component (no default); dependency `UVec2`.
//
// The operations are compiled once, in the library; this header only names them.

#include "kelvra_camera/camera/exposure.hpp"

#include <kelvra_reflect/builtins/vecmath.hpp>
#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/type/reflect_link.hpp>

namespace kelvra_camera::camera {

KELVRA_REFLECT_OPAQUE(Exposure, KELVRA_NAMED_PATH("kelvra_camera::camera", "Exposure"),
                      Traits::Default | Traits::Clone)
KELVRA_REFLECT_OPAQUE(CameraMainTextureUsages,
                      KELVRA_NAMED_PATH("kelvra_camera::camera", "CameraMainTextureUsages"),
                      Traits::Default | Traits::Clone)
KELVRA_REFLECT_TUPLE_STRUCT(MainPassResolutionOverride,
                            KELVRA_NAMED_PATH("kelvra_camera::camera", "MainPassResolutionOverride"),
                            Traits::Clone, field(&MainPassResolutionOverride::field0))

namespace exposure_reflect {
extern const kelvra_reflect::ReflectTable EXPOSURE_TABLE;
extern const kelvra_reflect::ReflectTable CAMERA_MAIN_TEXTURE_USAGES_TABLE;
extern const kelvra_reflect::ReflectTable MAIN_PASS_RESOLUTION_OVERRIDE_TABLE;
}  // namespace exposure_reflect

}  // namespace kelvra_camera::camera

KELVRA_REFLECT_LINK(kelvra_camera::camera::Exposure, kelvra_camera::camera::exposure_reflect::EXPOSURE_TABLE)
KELVRA_REFLECT_LINK(kelvra_camera::camera::CameraMainTextureUsages,
                    kelvra_camera::camera::exposure_reflect::CAMERA_MAIN_TEXTURE_USAGES_TABLE)
KELVRA_REFLECT_LINK(kelvra_camera::camera::MainPassResolutionOverride,
                    kelvra_camera::camera::exposure_reflect::MAIN_PASS_RESOLUTION_OVERRIDE_TABLE)
