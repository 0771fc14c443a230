#pragma once

// Reflection of the tonemapping settings `Tonemapping` and `DebandDither`, module
// "kelvra_core_pipeline::tonemapping" (short path and ident: the type name).
//
// Both are enums of unit variants whose stored byte is the variant index: `Tonemapping` "None",
// "Reinhard", "ReinhardLuminance", "AcesFitted", "AgX", "SomewhatBoringDisplayTransform",
// "TonyMcMapface", "BlenderFilmic"; `DebandDither` "Disabled", "Enabled". `from_reflect` and
// `try_apply` go by the source's variant name: `from_reflect` gives none for a source that is no
// enum or names no variant; `try_apply` changes nothing for the current name, sets another known
// one, and answers UnknownVariant (the type path) for an unknown name and MismatchedKinds for a
// source that is no enum, leaving the value as it was. Equal only to a concrete value of the same
// type and variant; hashed by the type and the variant index; debug text the variant name.
//
// Registered, each with a start-up node: pointer views, conversion, component, default (in that
// order; `TonyMcMapface` and `Disabled`). No dependencies. The operations are compiled once, in the
// library; this header only names them.

#include "kelvra_core_pipeline/tonemapping/settings.hpp"

#include <kelvra_reflect/type/reflect_link.hpp>
#include <kelvra_reflect/type/type_path.hpp>

namespace kelvra_core_pipeline::tonemapping::settings_reflect {

inline constexpr kelvra_reflect::NamedPath TONEMAPPING_PATH =
    KELVRA_NAMED_PATH("kelvra_core_pipeline::tonemapping", "Tonemapping");
inline constexpr kelvra_reflect::NamedPath DEBAND_DITHER_PATH =
    KELVRA_NAMED_PATH("kelvra_core_pipeline::tonemapping", "DebandDither");

extern const kelvra_reflect::ReflectTable TONEMAPPING_TABLE;
extern const kelvra_reflect::ReflectTable DEBAND_DITHER_TABLE;

}  // namespace kelvra_core_pipeline::tonemapping::settings_reflect

template <>
struct kelvra_reflect::TypePath<kelvra_core_pipeline::tonemapping::Tonemapping>
    : NamedTypePath<kelvra_core_pipeline::tonemapping::settings_reflect::TONEMAPPING_PATH> {};
template <>
struct kelvra_reflect::TypePath<kelvra_core_pipeline::tonemapping::DebandDither>
    : NamedTypePath<kelvra_core_pipeline::tonemapping::settings_reflect::DEBAND_DITHER_PATH> {};
KELVRA_REFLECT_LINK(kelvra_core_pipeline::tonemapping::Tonemapping,
                    kelvra_core_pipeline::tonemapping::settings_reflect::TONEMAPPING_TABLE)
KELVRA_REFLECT_LINK(kelvra_core_pipeline::tonemapping::DebandDither,
                    kelvra_core_pipeline::tonemapping::settings_reflect::DEBAND_DITHER_TABLE)
