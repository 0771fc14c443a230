#pragma once

// Reflection of the 3D and 2D camera components and the 3D settings values, module
// "kelvra_camera::components" (short path and ident: the type name).
//
// - `Camera3d`: a struct of "depth_load_op", "depth_texture_usages",
//   "screen_space_specular_transmission_steps" ("usize") and
//   "screen_space_specular_transmission_quality". Built from any struct, starting from the default:
//   a missing or unconvertible field keeps its default. Equal to a struct of exactly those four
//   fields, in any order, that compare equal; no hash; clone is a copy; generic struct debug text.
//   Registered: pointer views, conversion, component, default; then the four field types.
// - `Camera2d`: a struct without fields. Any struct builds it, applies without change and compares
//   equal to it when it has no fields. No hash. Registered: pointer views, conversion, component,
//   default.
// - `Camera3dDepthLoadOp`: the enum of the tuple variant "Clear" (one f32) and the unit variant
//   "Load". Generic enum equality, hash (none for `Clear`: floats have none) and debug text.
//   Switching to `Clear` needs a field 0 that converts to f32 (MissingEnumField "Clear" ".0",
//   MismatchedTypes to "f32") and keeps the old value on error; an unknown name is UnknownVariant
//   for `try_apply` and gives none from `from_reflect`. Registered: pointer views, conversion,
//   writing, reading, default; then f32.
// - `Camera3dDepthTextureUsage`: a tuple struct of one u32, built only from a tuple struct whose
//   field 0 converts. Applied and compared by position; no hash; generic tuple-struct debug text.
//   Registered: pointer views, conversion, writing, reading (no default); then u32.
// - `ScreenSpaceTransmissionQuality`: the enum of the unit variants "Low", "Medium", "High",
//   "Ultra". Equal only to a concrete value of its own type; generic enum hash; debug text the
//   variant name. An unknown name is UnknownVariant for `try_apply` and gives none from
//   `from_reflect`. Registered: pointer views, conversion, resource, default (`Medium`).
//
// Each has a start-up registration node; no plugin registers them. The operations are compiled
// once, in the library; this header only names them.

#include "kelvra_camera/components/camera2d.hpp"
#include "kelvra_camera/components/camera3d.hpp"
#include "kelvra_camera/components/serial.hpp"

#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/type/reflect_link.hpp>

namespace kelvra_camera::components {

KELVRA_REFLECT_STRUCT(Camera3d, KELVRA_NAMED_PATH("kelvra_camera::components", "Camera3d"),
                      Traits::Default | Traits::Clone, field("depth_load_op", &Camera3d::depth_load_op),
                      field("depth_texture_usages", &Camera3d::depth_texture_usages),
                      field("screen_space_specular_transmission_steps",
                            &Camera3d::screen_space_specular_transmission_steps),
                      field("screen_space_specular_transmission_quality",
                            &Camera3d::screen_space_specular_transmission_quality))
KELVRA_REFLECT_STRUCT(Camera2d, KELVRA_NAMED_PATH("kelvra_camera::components", "Camera2d"),
                      Traits::Default | Traits::Clone)
KELVRA_REFLECT_TUPLE_STRUCT(Camera3dDepthTextureUsage,
                            KELVRA_NAMED_PATH("kelvra_camera::components", "Camera3dDepthTextureUsage"),
                            Traits::Clone, field(&Camera3dDepthTextureUsage::field0))

namespace components_reflect {

inline constexpr kelvra_reflect::NamedPath CAMERA3D_DEPTH_LOAD_OP_PATH =
    KELVRA_NAMED_PATH("kelvra_camera::components", "Camera3dDepthLoadOp");
inline constexpr kelvra_reflect::NamedPath SCREEN_SPACE_TRANSMISSION_QUALITY_PATH =
    KELVRA_NAMED_PATH("kelvra_camera::components", "ScreenSpaceTransmissionQuality");

extern const kelvra_reflect::ReflectTable CAMERA3D_TABLE;
extern const kelvra_reflect::ReflectTable CAMERA2D_TABLE;
extern const kelvra_reflect::ReflectTable CAMERA3D_DEPTH_LOAD_OP_TABLE;
extern const kelvra_reflect::ReflectTable CAMERA3D_DEPTH_TEXTURE_USAGE_TABLE;
extern const kelvra_reflect::ReflectTable SCREEN_SPACE_TRANSMISSION_QUALITY_TABLE;

}  // namespace components_reflect

}  // namespace kelvra_camera::components

template <>
struct kelvra_reflect::TypePath<kelvra_camera::components::Camera3dDepthLoadOp>
    : NamedTypePath<kelvra_camera::components::components_reflect::CAMERA3D_DEPTH_LOAD_OP_PATH> {};
template <>
struct kelvra_reflect::TypePath<kelvra_camera::components::ScreenSpaceTransmissionQuality>
    : NamedTypePath<kelvra_camera::components::components_reflect::SCREEN_SPACE_TRANSMISSION_QUALITY_PATH> {};

KELVRA_REFLECT_LINK(kelvra_camera::components::Camera3d,
                    kelvra_camera::components::components_reflect::CAMERA3D_TABLE)
KELVRA_REFLECT_LINK(kelvra_camera::components::Camera2d,
                    kelvra_camera::components::components_reflect::CAMERA2D_TABLE)
KELVRA_REFLECT_LINK(kelvra_camera::components::Camera3dDepthLoadOp,
                    kelvra_camera::components::components_reflect::CAMERA3D_DEPTH_LOAD_OP_TABLE)
KELVRA_REFLECT_LINK(kelvra_camera::components::Camera3dDepthTextureUsage,
                    kelvra_camera::components::components_reflect::CAMERA3D_DEPTH_TEXTURE_USAGE_TABLE)
KELVRA_REFLECT_LINK(kelvra_camera::components::ScreenSpaceTransmissionQuality,
                    kelvra_camera::components::components_reflect::SCREEN_SPACE_TRANSMISSION_QUALITY_TABLE)
