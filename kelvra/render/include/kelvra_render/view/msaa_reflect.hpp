#pragma once

// Reflection of the view settings `Msaa` and `Hdr`, module "kelvra_render::view" (short path and
// ident: the type name).
//
// - `Msaa`: an enum of four unit variants, by index "Off", "Sample2", "Sample4", "Sample8"; the
//   index is the base-2 logarithm of the stored sample count. `try_apply` and `from_reflect` go by
//   the source's variant name: the current name changes nothing, another known name sets that
//   variant, an unknown one is UnknownVariant ("kelvra_render::view::Msaa") and the value stays;
//   a source that is no enum is MismatchedKinds. `from_reflect` gives none for a source that is no
//   enum or an unknown name.
//   Equal only to a concrete `Msaa` of the same count; hashed by the type and the count; debug
//   text the variant name.
// - `Hdr`: a struct without fields. Built from any struct and applied from any struct (changing
//   nothing); equal only to a concrete `Hdr`; one fixed hash; debug text "Hdr".
//
// Registered, each with a start-up node: pointer views, conversion, component, default. No
// dependencies. The operations are compiled once, in the library; this header only names them.

#include "kelvra_render/view/msaa.hpp"

#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/type/reflect_link.hpp>
#include <kelvra_reflect/type/type_path.hpp>

namespace kelvra_render::view::msaa_reflect {

inline constexpr kelvra_reflect::NamedPath MSAA_PATH = KELVRA_NAMED_PATH("kelvra_render::view", "Msaa");

extern const kelvra_reflect::ReflectTable MSAA_TABLE;
extern const kelvra_reflect::ReflectTable HDR_TABLE;

}  // namespace kelvra_render::view::msaa_reflect

namespace kelvra_render::view {

KELVRA_REFLECT_STRUCT(Hdr, KELVRA_NAMED_PATH("kelvra_render::view", "Hdr"),
                      kelvra_reflect::Traits::Default | kelvra_reflect::Traits::Clone |
                          kelvra_reflect::Traits::PartialEq)

}  // namespace kelvra_render::view

template <>
struct kelvra_reflect::TypePath<kelvra_render::view::Msaa>
    : NamedTypePath<kelvra_render::view::msaa_reflect::MSAA_PATH> {};
KELVRA_REFLECT_LINK(kelvra_render::view::Msaa, kelvra_render::view::msaa_reflect::MSAA_TABLE)
KELVRA_REFLECT_LINK(kelvra_render::view::Hdr, kelvra_render::view::msaa_reflect::HDR_TABLE)
