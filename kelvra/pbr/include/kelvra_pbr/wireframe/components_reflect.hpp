#pragma once

// Reflection of the wireframe components, module "kelvra_pbr::wireframe" (crate "kelvra_pbr"; short
// path and ident the type name):
//
// - `Wireframe` and `NoWireframe`: structs without fields. Equal only to a concrete value of their
//   own type (a dynamic struct that represents the type is unequal); debug text the bare ident
//   ("Wireframe", "NoWireframe"). Any struct builds the marker and applies without changing
//   anything, whatever fields it has; another kind builds nothing and is `MismatchedKinds` to
//   `Struct` for apply. The clone is a new marker; the dynamic form an empty struct naming the type.
// - `WireframeColor`: the struct of the one field "color" (`Color`). Equality field by field against
//   a struct of exactly that field, an undecided colour comparison passed back; debug text
//   "WireframeColor { color: <the colour's text> }"; the clone goes through the colour's reflected
//   clone. Any struct builds the default white with "color" taken when it converts; a colour that
//   names a variant `Color` does not declare counts as not converting (the colour's own conversion
//   would stop the program on it). Apply takes "color" through the colour's apply, whose error is
//   answered unchanged, and passes over fields of other names.
// - None of the three has a reflected hash.
//
// Registration of each: the pointer views, conversion, `ReflectComponent` and the default, in that
// order, nothing else; `WireframeColor` registers `Color`, the markers nothing. Each has a start-up
// node (src/wireframe/automatic_wireframe_types.cpp); no plugin registers them. The operations are
// compiled once, in the library; this header only names them.

#include "kelvra_pbr/wireframe/components.hpp"

#include <kelvra_color/reflect/color.hpp>
#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/type/reflect_link.hpp>

namespace kelvra_pbr::wireframe {

KELVRA_REFLECT_STRUCT(Wireframe, KELVRA_NAMED_PATH("kelvra_pbr::wireframe", "Wireframe"),
                      Traits::Default | Traits::Clone | Traits::PartialEq)
KELVRA_REFLECT_STRUCT(NoWireframe, KELVRA_NAMED_PATH("kelvra_pbr::wireframe", "NoWireframe"),
                      Traits::Default | Traits::Clone | Traits::PartialEq)
KELVRA_REFLECT_STRUCT(WireframeColor, KELVRA_NAMED_PATH("kelvra_pbr::wireframe", "WireframeColor"),
                      Traits::Default, field("color", &WireframeColor::color))

namespace components_reflect {
extern const kelvra_reflect::ReflectTable WIREFRAME_TABLE;
extern const kelvra_reflect::ReflectTable NO_WIREFRAME_TABLE;
extern const kelvra_reflect::ReflectTable WIREFRAME_COLOR_TABLE;
}  // namespace components_reflect

}  // namespace kelvra_pbr::wireframe

KELVRA_REFLECT_LINK(kelvra_pbr::wireframe::Wireframe,
                    kelvra_pbr::wireframe::components_reflect::WIREFRAME_TABLE)
KELVRA_REFLECT_LINK(kelvra_pbr::wireframe::NoWireframe,
                    kelvra_pbr::wireframe::components_reflect::NO_WIREFRAME_TABLE)
KELVRA_REFLECT_LINK(kelvra_pbr::wireframe::WireframeColor,
                    kelvra_pbr::wireframe::components_reflect::WIREFRAME_COLOR_TABLE)
