#pragma once

// Reflection and text form of the clear colour types, module "kelvra_camera::clear_color" (short
// path and ident: the type name).
//
// - `ClearColor`: a tuple struct of one `Color`. Built from a tuple struct (its field 0 when it
//   converts, else the default grey); compared with the generic tuple-struct rule; no hash; debug
//   text "ClearColor(" + the colour's + ")". Registered: pointer views, conversion, resource,
//   default; dependency `Color`.
// - `ClearColorConfig`: the enum Default, Custom(Color), None. Switching variants builds the new
//   one from the source (MissingEnumField "Custom" ".0"; MismatchedTypes to
//   "kelvra_color::color::Color") and keeps the old value on error; an unknown name is
//   UnknownVariant for `try_apply` and gives none from `from_reflect`. Generic enum equality, hash
//   (none for `Custom`: colours have no hash) and debug. Registered: pointer views, conversion,
//   writing, reading, default; dependency `Color`.
//
// Text form of `ClearColorConfig`: the enum "ClearColorConfig" whose variant is named exactly
// ("Default", "Custom", "None", as text or bytes) or by an unsigned index below 3 ("variant index
// 0 <= i < 3" otherwise); `Custom` holds one `Color`. Anything but an enum is an invalid type
// ("enum ClearColorConfig").

#include "kelvra_camera/clear_color/clear_color.hpp"

#include <kelvra_color/reflect/color.hpp>
#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/type/reflect_link.hpp>

#include <platform/serial/form.hpp>

namespace kelvra_camera::clear_color {

KELVRA_REFLECT_TUPLE_STRUCT(ClearColor, KELVRA_NAMED_PATH("kelvra_camera::clear_color", "ClearColor"),
                            Traits::Default | Traits::Clone | Traits::Debug, field(&ClearColor::field0))

namespace clear_color_reflect {

inline constexpr kelvra_reflect::NamedPath CLEAR_COLOR_CONFIG_PATH =
    KELVRA_NAMED_PATH("kelvra_camera::clear_color", "ClearColorConfig");

extern const kelvra_reflect::ReflectTable CLEAR_COLOR_TABLE;
extern const kelvra_reflect::ReflectTable CLEAR_COLOR_CONFIG_TABLE;

}  // namespace clear_color_reflect

}  // namespace kelvra_camera::clear_color

template <>
struct platform::serial::Form<kelvra_camera::clear_color::ClearColorConfig> {
  static Status write(const kelvra_camera::clear_color::ClearColorConfig& value, Writer& writer);
  static Result<kelvra_camera::clear_color::ClearColorConfig> read(Reader& reader);
};

KELVRA_REFLECT_LINK(kelvra_camera::clear_color::ClearColor,
                    kelvra_camera::clear_color::clear_color_reflect::CLEAR_COLOR_TABLE)
template <>
struct kelvra_reflect::TypePath<kelvra_camera::clear_color::ClearColorConfig>
    : NamedTypePath<kelvra_camera::clear_color::clear_color_reflect::CLEAR_COLOR_CONFIG_PATH> {};
KELVRA_REFLECT_LINK(kelvra_camera::clear_color::ClearColorConfig,
                    kelvra_camera::clear_color::clear_color_reflect::CLEAR_COLOR_CONFIG_TABLE)
