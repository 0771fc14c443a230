#pragma once

// Reflection of the wireframe configuration and material types, module "kelvra_pbr::wireframe"
// (crate "kelvra_pbr"; short path and ident the type name):
//
// - `WireframeConfig`: the struct of "global" (bool) and "default_color" (`Color`). Equality field
//   by field against a struct of exactly those two fields; debug text
//   "WireframeConfig { global: false, default_color: ... }"; cloned field by field.
// - `WireframeMaterial`: the struct of "color" (`Color`). Equality field by field against a struct
//   of exactly that field; debug text under the full type path
//   ("kelvra_pbr::wireframe::WireframeMaterial { color: ... }"); the clone copies the value.
// - `Mesh3dWireframe`: the tuple struct of one `Handle<WireframeMaterial>`. Equal only to a concrete
//   `Mesh3dWireframe` whose handle names the same asset (a dynamic tuple struct holding an equal
//   handle is unequal); debug text the full type path with the handle's text in parentheses; the
//   clone copies the handle (a strong one counts once more).
// - Building from reflected data takes a struct (a tuple struct for `Mesh3dWireframe`): the default
//   value, then each field of the same name (index) that converts; a field that names a variant its
//   type does not declare (a colour or handle variant) counts as not converting and keeps the
//   default, as the field types' own conversions would stop the program on it. Other fields are
//   passed over; another kind builds nothing. Apply is the generic one of the kind.
// - None of them has a reflected hash; `Handle<WireframeMaterial>` keeps the handle's own.
//
// Registrations, each with a start-up node (src/wireframe/automatic_wireframe_types.cpp), in this
// order: the pointer views, conversion, then `ReflectResource` (`WireframeConfig`) or
// `ReflectComponent` (`Mesh3dWireframe`), then the default. `WireframeMaterial` carries no asset or
// handle type data, and no plugin sets up its storage. Dependencies: bool and `Color`; `Color`;
// `Handle<WireframeMaterial>` (and with it the shared strong-handle pointer and `Uuid`). The
// operations are compiled once, in the library; this header only names them.

#include "kelvra_pbr/wireframe/material.hpp"

#include <kelvra_asset/reflect/handle.hpp>
#include <kelvra_color/reflect/color.hpp>
#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/type/reflect_link.hpp>

namespace kelvra_pbr::wireframe {

KELVRA_REFLECT_STRUCT(WireframeConfig, KELVRA_NAMED_PATH("kelvra_pbr::wireframe", "WireframeConfig"),
                      Traits::Default, field("global", &WireframeConfig::global),
                      field("default_color", &WireframeConfig::default_color))
KELVRA_REFLECT_STRUCT(WireframeMaterial, KELVRA_NAMED_PATH("kelvra_pbr::wireframe", "WireframeMaterial"),
                      Traits::Default | Traits::Clone, field("color", &WireframeMaterial::color))
KELVRA_REFLECT_TUPLE_STRUCT(Mesh3dWireframe, KELVRA_NAMED_PATH("kelvra_pbr::wireframe", "Mesh3dWireframe"),
                            Traits::Default | Traits::Clone | Traits::PartialEq,
                            field(&Mesh3dWireframe::handle))

namespace material_reflect {
extern const kelvra_reflect::ReflectTable WIREFRAME_CONFIG_TABLE;
extern const kelvra_reflect::ReflectTable WIREFRAME_MATERIAL_TABLE;
extern const kelvra_reflect::ReflectTable MESH3D_WIREFRAME_TABLE;
}  // namespace material_reflect

}  // namespace kelvra_pbr::wireframe

KELVRA_REFLECT_LINK(kelvra_pbr::wireframe::WireframeConfig,
                    kelvra_pbr::wireframe::material_reflect::WIREFRAME_CONFIG_TABLE)
KELVRA_REFLECT_LINK(kelvra_pbr::wireframe::WireframeMaterial,
                    kelvra_pbr::wireframe::material_reflect::WIREFRAME_MATERIAL_TABLE)
KELVRA_REFLECT_LINK(kelvra_pbr::wireframe::Mesh3dWireframe,
                    kelvra_pbr::wireframe::material_reflect::MESH3D_WIREFRAME_TABLE)
