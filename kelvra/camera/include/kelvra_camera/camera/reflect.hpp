#pragma once

// Reflection of the viewport, the sub-view and the render targets, module "kelvra_camera::camera"
// (short path and ident: the type name).
//
// - `Viewport` (physical_position, physical_size, depth) and `SubCameraView` (full_size, offset,
//   size): built from any struct, starting from the default, each field by name where it
//   converts (`depth` only from the float range itself). `Viewport` compares field by field (the
//   float range has no reflected comparison, so reaching `depth` gives no answer); `SubCameraView`
//   only with another `SubCameraView`, by its own equality. No hash. Registered: pointer views,
//   conversion, default; dependencies `UVec2` with the float range or `Vec2`.
// - `ManualTextureViewHandle`: a tuple struct of one u32; built from a tuple struct (field 0 when
//   it converts, else 0); own equality, hash (the type, then the number) and debug text
//   ("ManualTextureViewHandle(7)"). Registered: pointer views, conversion, component, default.
// - `ImageRenderTarget` (handle, scale_factor): built from a struct holding both; equal only to
//   another `ImageRenderTarget` by its own equality; hashed by the type, then its own hash.
// - `RenderTarget` (Window, Image, TextureView, None { size }) and `NormalizedRenderTarget`
//   (Window, Image, TextureView, None { width, height }): switching variants builds the new one
//   from the source's fields (MissingEnumField, MismatchedTypes) and keeps the old value on
//   error; an unknown variant name is UnknownVariant for `try_apply` and none for
//   `from_reflect`. `RenderTarget` uses the
//   generic enum equality and hash; the normalized target its own (the type, then its hash).
//   Registered: pointer views, conversion; dependencies the payload types.
//
// The operations are compiled once, in the library; this header only names them.

#include "kelvra_camera/camera/render_target.hpp"
#include "kelvra_camera/camera/sub_camera_view.hpp"
#include "kelvra_camera/camera/viewport.hpp"

#include <kelvra_asset/reflect/handle.hpp>
#include <kelvra_image/reflect/image.hpp>
#include <kelvra_math/reflect/float_ord.hpp>
#include <kelvra_reflect/builtins/std_values.hpp>
#include <kelvra_reflect/builtins/vecmath.hpp>
#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/type/reflect_link.hpp>
#include <kelvra_window/reflect/records.hpp>
#include <kelvra_window/reflect/settings_enums.hpp>

namespace kelvra_camera::camera {

KELVRA_REFLECT_STRUCT(Viewport, KELVRA_NAMED_PATH("kelvra_camera::camera", "Viewport"),
                      Traits::Default | Traits::Clone,
                      field("physical_position", &Viewport::physical_position),
                      field("physical_size", &Viewport::physical_size), field("depth", &Viewport::depth))
KELVRA_REFLECT_STRUCT(SubCameraView, KELVRA_NAMED_PATH("kelvra_camera::camera", "SubCameraView"),
                      Traits::Default | Traits::PartialEq | Traits::Clone,
                      field("full_size", &SubCameraView::full_size), field("offset", &SubCameraView::offset),
                      field("size", &SubCameraView::size))
KELVRA_REFLECT_TUPLE_STRUCT(ManualTextureViewHandle,
                            KELVRA_NAMED_PATH("kelvra_camera::camera", "ManualTextureViewHandle"),
                            Traits::Default | Traits::PartialEq | Traits::Clone | Traits::Debug,
                            field(&ManualTextureViewHandle::field0))
KELVRA_REFLECT_STRUCT(ImageRenderTarget, KELVRA_NAMED_PATH("kelvra_camera::camera", "ImageRenderTarget"),
                      Traits::PartialEq | Traits::Clone, field("handle", &ImageRenderTarget::handle),
                      field("scale_factor", &ImageRenderTarget::scale_factor))

namespace camera_reflect {

inline constexpr kelvra_reflect::NamedPath RENDER_TARGET_PATH =
    KELVRA_NAMED_PATH("kelvra_camera::camera", "RenderTarget");
inline constexpr kelvra_reflect::NamedPath NORMALIZED_RENDER_TARGET_PATH =
    KELVRA_NAMED_PATH("kelvra_camera::camera", "NormalizedRenderTarget");

extern const kelvra_reflect::ReflectTable VIEWPORT_TABLE;
extern const kelvra_reflect::ReflectTable SUB_CAMERA_VIEW_TABLE;
extern const kelvra_reflect::ReflectTable MANUAL_TEXTURE_VIEW_HANDLE_TABLE;
extern const kelvra_reflect::ReflectTable IMAGE_RENDER_TARGET_TABLE;
extern const kelvra_reflect::ReflectTable RENDER_TARGET_TABLE;
extern const kelvra_reflect::ReflectTable NORMALIZED_RENDER_TARGET_TABLE;

}  // namespace camera_reflect

}  // namespace kelvra_camera::camera

KELVRA_REFLECT_LINK(kelvra_camera::camera::Viewport, kelvra_camera::camera::camera_reflect::VIEWPORT_TABLE)
KELVRA_REFLECT_LINK(kelvra_camera::camera::SubCameraView,
                    kelvra_camera::camera::camera_reflect::SUB_CAMERA_VIEW_TABLE)
KELVRA_REFLECT_LINK(kelvra_camera::camera::ManualTextureViewHandle,
                    kelvra_camera::camera::camera_reflect::MANUAL_TEXTURE_VIEW_HANDLE_TABLE)
KELVRA_REFLECT_LINK(kelvra_camera::camera::ImageRenderTarget,
                    kelvra_camera::camera::camera_reflect::IMAGE_RENDER_TARGET_TABLE)

template <>
struct kelvra_reflect::TypePath<kelvra_camera::camera::RenderTarget>
    : NamedTypePath<kelvra_camera::camera::camera_reflect::RENDER_TARGET_PATH> {};
KELVRA_REFLECT_LINK(kelvra_camera::camera::RenderTarget,
                    kelvra_camera::camera::camera_reflect::RENDER_TARGET_TABLE)
template <>
struct kelvra_reflect::TypePath<kelvra_camera::camera::NormalizedRenderTarget>
    : NamedTypePath<kelvra_camera::camera::camera_reflect::NORMALIZED_RENDER_TARGET_PATH> {};
KELVRA_REFLECT_LINK(kelvra_camera::camera::NormalizedRenderTarget,
                    kelvra_camera::camera::camera_reflect::NORMALIZED_RENDER_TARGET_TABLE)
