#pragma once

// Reflection of `AlphaMode`, "kelvra_render::alpha::AlphaMode": an enum of six unit variants and the
// tuple variant `Mask` with one f32 (the cut-off), in declaration order.
//
// - `from_reflect` picks the variant by its name: a unit name gives that variant whatever fields the
//   source carries; "Mask" needs a field 0 that converts to an f32 (none otherwise); any other name
//   gives none.
// - `try_apply` keeps the variant and applies field 0 to the cut-off for a source of the current
//   variant; switching to `Mask` needs field 0 (MissingEnumField "Mask" ".0", MismatchedTypes to
//   "f32"); an unknown name is UnknownVariant, a source that is no enum MismatchedKinds. On error the
//   value stays as it was.
// - Generic enum equality (cut-offs compare as floats, so a NaN one never compares equal), hash
//   (type, variant name and kind; none for `Mask`, f32 has no hash) and debug text ("Blend",
//   "Mask(0.5)").
// - Registered: pointer views, conversion, default (`Opaque`); dependency f32. A start-up node
//   registers it.

#include "kelvra_render/alpha.hpp"

#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/type/reflect_link.hpp>
#include <kelvra_reflect/type/type_path.hpp>

namespace kelvra_render::alpha::alpha_reflect {

inline constexpr kelvra_reflect::NamedPath ALPHA_MODE_PATH =
    KELVRA_NAMED_PATH("kelvra_render::alpha", "AlphaMode");

extern const kelvra_reflect::ReflectTable ALPHA_MODE_TABLE;

}  // namespace kelvra_render::alpha::alpha_reflect

template <>
struct kelvra_reflect::TypePath<kelvra_render::alpha::AlphaMode>
    : NamedTypePath<kelvra_render::alpha::alpha_reflect::ALPHA_MODE_PATH> {};
KELVRA_REFLECT_LINK(kelvra_render::alpha::AlphaMode, kelvra_render::alpha::alpha_reflect::ALPHA_MODE_TABLE)
