#pragma once

// Reflection of the shadow settings, module "kelvra_light" (short path and ident: the type name).
//
// - `NotShadowCaster`, `NotShadowReceiver`, `TransmittedShadowReceiver`: structs without fields.
//   Any struct builds them and applies onto them without change, whatever fields it holds; another
//   kind builds nothing and is MismatchedKinds for `try_apply`. No hash. Debug text: the type name.
//   Equality differs on purpose: `NotShadowCaster` equals only a concrete `NotShadowCaster`, the
//   two receivers equal any struct without fields (each other, a caster marker, an empty dynamic
//   struct). So a receiver equals a caster, but a caster does not equal a receiver.
// - `ShadowFilteringMethod`: the enum of the unit variants "Hardware2x2", "Gaussian" and
//   "Temporal". Names match exactly and case-sensitively. `try_apply` changes nothing for the
//   current name, sets another known one, and answers UnknownVariant (the type path and the given
//   name) for an unknown one and MismatchedKinds for a source that is no enum, keeping the value.
//   `from_reflect` gives none for a source that is no enum and stops the program for an unknown
//   name: the text reader refuses such names before any conversion, so only a value built in code
//   can get there. Equal only to a concrete value of the same variant; generic enum hash; debug text
//   the variant name.
//
// Registered, each with a start-up node and no dependencies: pointer views, conversion, component,
// default (`Gaussian` for the filtering method). No plugin registers them again.

#include "kelvra_light/shadow_settings.hpp"

#include <kelvra_reflect/declare/struct_ops.hpp>
#include <kelvra_reflect/type/reflect_link.hpp>
#include <kelvra_reflect/type/type_path.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

namespace kelvra_light {

KELVRA_REFLECT_STRUCT(NotShadowCaster, KELVRA_NAMED_PATH("kelvra_light", "NotShadowCaster"),
                      Traits::Default | Traits::Clone | Traits::PartialEq | Traits::Debug)
KELVRA_REFLECT_STRUCT(NotShadowReceiver, KELVRA_NAMED_PATH("kelvra_light", "NotShadowReceiver"),
                      Traits::Default | Traits::Clone | Traits::Debug)
KELVRA_REFLECT_STRUCT(TransmittedShadowReceiver, KELVRA_NAMED_PATH("kelvra_light", "TransmittedShadowReceiver"),
                      Traits::Default | Traits::Clone | Traits::Debug)

namespace shadow_settings_reflect {

inline constexpr kelvra_reflect::NamedPath SHADOW_FILTERING_METHOD_PATH =
    KELVRA_NAMED_PATH("kelvra_light", "ShadowFilteringMethod");

extern const kelvra_reflect::ReflectTable SHADOW_FILTERING_METHOD_TABLE;

}  // namespace shadow_settings_reflect

}  // namespace kelvra_light

#define KELVRA_LIGHT_MARKER_REGISTRATION(TYPE)                                                    \
  template <>                                                                                     \
  struct kelvra_reflect::GetTypeRegistration<TYPE> : kelvra_reflect::DeclaredRegistration<TYPE> { \
    static TypeRegistration get_type_registration();                                              \
  };

KELVRA_LIGHT_MARKER_REGISTRATION(kelvra_light::NotShadowCaster)
KELVRA_LIGHT_MARKER_REGISTRATION(kelvra_light::NotShadowReceiver)
KELVRA_LIGHT_MARKER_REGISTRATION(kelvra_light::TransmittedShadowReceiver)

#undef KELVRA_LIGHT_MARKER_REGISTRATION

template <>
struct kelvra_reflect::TypePath<kelvra_light::ShadowFilteringMethod>
    : NamedTypePath<kelvra_light::shadow_settings_reflect::SHADOW_FILTERING_METHOD_PATH> {};

KELVRA_REFLECT_LINK(kelvra_light::ShadowFilteringMethod,
                    kelvra_light::shadow_settings_reflect::SHADOW_FILTERING_METHOD_TABLE)
