#pragma once

// Reflection of the opaque renderer method, module "kelvra_pbr::material" (short path and ident: the
// type name).
//
// - `OpaqueRendererMethod`: the enum of the unit variants "Forward", "Deferred" and "Auto". Names
//   match exactly. `try_apply` changes nothing for the current name, sets another known one, and
//   answers UnknownVariant (the type path and the name) for an unknown one and MismatchedKinds for a
//   source that is no enum, keeping the value. `from_reflect` gives none for a source that is no
//   enum and for an unknown name. Equal only to a concrete value of the same variant; generic enum
//   hash; debug text the variant name.
// - `DefaultOpaqueRendererMethod`: tuple struct of one `OpaqueRendererMethod`. `from_reflect` gives
//   none for a source that is no tuple struct, and `Forward` when field 0 is missing or does not
//   convert. `try_apply` applies field 0 (MismatchedKinds for a source that is no tuple struct).
//   Equal to a one-field tuple struct whose field equals the method; no hash; debug text
//   "DefaultOpaqueRendererMethod(Forward)".
//
// The non-failing `apply` of either type keeps the value and logs a warning for a source that
// `try_apply` refuses: scene data never stops the program.
//
// Registered, each with a start-up node: pointer views, conversion, default, and for the default
// method the resource data; registering it registers the method as its dependency.

#include "kelvra_pbr/material/opaque_renderer_method.hpp"

#include <kelvra_reflect/declare/struct_ops.hpp>
#include <kelvra_reflect/type/reflect_link.hpp>
#include <kelvra_reflect/type/type_path.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

namespace kelvra_pbr::material {

KELVRA_REFLECT_TUPLE_STRUCT(DefaultOpaqueRendererMethod,
                            KELVRA_NAMED_PATH("kelvra_pbr::material", "DefaultOpaqueRendererMethod"),
                            Traits::Default | Traits::Clone, field(&DefaultOpaqueRendererMethod::field0))

namespace opaque_renderer_method_reflect {

inline constexpr kelvra_reflect::NamedPath OPAQUE_RENDERER_METHOD_PATH =
    KELVRA_NAMED_PATH("kelvra_pbr::material", "OpaqueRendererMethod");

extern const kelvra_reflect::ReflectTable OPAQUE_RENDERER_METHOD_TABLE;
extern const kelvra_reflect::ReflectTable DEFAULT_OPAQUE_RENDERER_METHOD_TABLE;

}  // namespace opaque_renderer_method_reflect

}  // namespace kelvra_pbr::material

template <>
struct kelvra_reflect::TypePath<kelvra_pbr::material::OpaqueRendererMethod>
    : NamedTypePath<kelvra_pbr::material::opaque_renderer_method_reflect::OPAQUE_RENDERER_METHOD_PATH> {};

KELVRA_REFLECT_LINK(kelvra_pbr::material::OpaqueRendererMethod,
                    kelvra_pbr::material::opaque_renderer_method_reflect::OPAQUE_RENDERER_METHOD_TABLE)
KELVRA_REFLECT_LINK(kelvra_pbr::material::DefaultOpaqueRendererMethod,
                    kelvra_pbr::material::opaque_renderer_method_reflect::DEFAULT_OPAQUE_RENDERER_METHOD_TABLE)
