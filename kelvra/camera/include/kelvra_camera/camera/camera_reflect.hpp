#pragma once

// Reflection of `Camera`, type path "kelvra_camera::camera::Camera" (short path and ident
// "Camera"): a struct of seven fields, `viewport`, `order` ("isize"), `is_active`, `target`,
// `msaa_writeback`, `clear_color` and `sub_camera_view`; `computed` and `output_mode` are not
// reflected, so they never travel through reflected data.
//
// - `from_reflect`: from any struct, starting from the default camera, each field by name where
//   it converts; other names are ignored; no result for anything but a struct. An enum field
//   naming a variant its type lacks does not convert and keeps its default.
// - `try_apply`: the source's fields in its order, each by name with the field's own apply; other
//   names are skipped; the first error is returned and earlier fields keep their new values. A
//   source that is not a struct is MismatchedKinds.
// - Equality: with a struct of exactly seven fields, compared by name; no hash.
// - `reflect_clone` copies the whole camera, `computed` and `output_mode` included.
// - Debug text: "Camera { ... }" with all nine fields in declared order.
// - Registered: pointer views, conversion, component, default; dependencies the optional
//   viewport, "isize", "bool", `RenderTarget`, `ClearColorConfig` and the optional sub-view.
//
// The operations are compiled once, in the library; this header only names them.

#include "kelvra_camera/camera/camera.hpp"
#include "kelvra_camera/camera/reflect.hpp"
#include "kelvra_camera/clear_color/reflect.hpp"

#include <kelvra_reflect/builtins/option.hpp>
#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/type/reflect_link.hpp>

namespace kelvra_camera::camera {

KELVRA_REFLECT_STRUCT(Camera, KELVRA_NAMED_PATH("kelvra_camera::camera", "Camera"),
                      Traits::Default | Traits::Clone, field("viewport", &Camera::viewport),
                      field("order", &Camera::order), field("is_active", &Camera::is_active),
                      field("target", &Camera::target), field("msaa_writeback", &Camera::msaa_writeback),
                      field("clear_color", &Camera::clear_color),
                      field("sub_camera_view", &Camera::sub_camera_view))

namespace camera_component_reflect {
extern const kelvra_reflect::ReflectTable CAMERA_TABLE;
}  // namespace camera_component_reflect

}  // namespace kelvra_camera::camera

KELVRA_REFLECT_LINK(kelvra_camera::camera::Camera,
                    kelvra_camera::camera::camera_component_reflect::CAMERA_TABLE)
