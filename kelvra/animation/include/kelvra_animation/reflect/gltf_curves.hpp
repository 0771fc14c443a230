#pragma once

// Reflection of the imported keyframe curves, module "kelvra_animation::gltf_curves"
// (package "kelvra_animation"):
//
// - `CubicRotationCurve`: the struct "kelvra_animation::gltf_curves::CubicRotationCurve" (short path
//   and ident "CubicRotationCurve") with the one field "core" (ChunkedUnevenCore<Vec4>). Clone is
//   the type's own copy; equality and debug text are the generic struct forms (debug under the full
//   type path); no hash.
// - `WideLinearKeyframeCurve<f32>`, `WideSteppedKeyframeCurve<f32>`, `WideCubicKeyframeCurve<f32>`:
//   structs "kelvra_animation::gltf_curves::WideLinearKeyframeCurve<f32>" (short path
//   "WideLinearKeyframeCurve<f32>", ident "WideLinearKeyframeCurve"), and likewise, composed on first
//   use; generic parameter "T" = f32 without a default; the one field "core" (ChunkedUnevenCore<f32>).
//   Clone field by field; equality and debug text the generic struct forms; no hash.
// - `WeightsCurve`: the enum "kelvra_animation::gltf_curves::WeightsCurve" of the one-field tuple
//   variants "Constant" (ConstantCurve<Vec<f32>>), "Linear", "Step" and "CubicSpline" (the wide
//   curves). Clone is the type's own copy; equality, hash (never present: no payload hashes) and
//   debug text ("Linear(...)") are the generic enum forms. Applying another variant converts field
//   0 with the payload's conversion (MissingEnumField ".0", MismatchedTypes to the payload's path);
//   an unknown name is UnknownVariant. from_reflect of an unknown variant name gives none.
// - from_reflect takes any struct (any enum) with the declared fields, ignoring others, and stores
//   what they hold: no constructor test is repeated, so a rebuilt curve may break the invariants
//   (see gltf_curves.hpp for what sampling such a curve does).
// - Registrations hold the pointer views and the conversion, no default. Dependencies: the rotation
//   curve ChunkedUnevenCore<Vec4>, each wide curve ChunkedUnevenCore<f32>, the enum its four payload
//   types in variant order. The rotation curve and the enum have start-up nodes; the wide curves
//   enter a registry through the enum.
//
// The operations are compiled once, in the library; this header only names them.

#include "kelvra_animation/gltf_curves.hpp"

#include <kelvra_math/reflect/curve.hpp>
#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/type/reflect_link.hpp>
#include <kelvra_reflect/type/type_path.hpp>

namespace kelvra_animation::gltf_curves {

template <class C>
struct CurveCoreField {
  static constexpr auto CORE = &C::core_;
};

inline constexpr kelvra_reflect::NamedPath CUBIC_ROTATION_CURVE_PATH =
    KELVRA_NAMED_PATH("kelvra_animation::gltf_curves", "CubicRotationCurve");
inline constexpr kelvra_reflect::NamedPath WIDE_LINEAR_KEYFRAME_CURVE_PATH =
    KELVRA_NAMED_PATH("kelvra_animation::gltf_curves", "WideLinearKeyframeCurve");
inline constexpr kelvra_reflect::NamedPath WIDE_STEPPED_KEYFRAME_CURVE_PATH =
    KELVRA_NAMED_PATH("kelvra_animation::gltf_curves", "WideSteppedKeyframeCurve");
inline constexpr kelvra_reflect::NamedPath WIDE_CUBIC_KEYFRAME_CURVE_PATH =
    KELVRA_NAMED_PATH("kelvra_animation::gltf_curves", "WideCubicKeyframeCurve");
inline constexpr kelvra_reflect::NamedPath WEIGHTS_CURVE_PATH =
    KELVRA_NAMED_PATH("kelvra_animation::gltf_curves", "WeightsCurve");

inline constexpr kelvra_reflect::Traits CUBIC_ROTATION_CURVE_TRAITS = kelvra_reflect::Traits::Clone;

KELVRA_REFLECT_STRUCT(CubicRotationCurve, CUBIC_ROTATION_CURVE_PATH, CUBIC_ROTATION_CURVE_TRAITS,
                      field("core", CurveCoreField<CubicRotationCurve>::CORE))

// The wide curves over f32: paths composed from the generic name and "f32".
#define KELVRA_GLTF_WIDE_CURVE_DECLARATION(KIND)                                                            \
  [[maybe_unused]] constexpr auto kelvra_reflect_declaration(kelvra_reflect::DeclTag<KIND<float>>) {        \
    using namespace kelvra_reflect::declaration_names;                                                      \
    return kelvra_reflect::make_declaration<KIND<float>>(kelvra_reflect::Shape::Struct, INHERIT_PATH,       \
                                                         Traits::None,                                      \
                                                         field("core", CurveCoreField<KIND<float>>::CORE)); \
  }

KELVRA_GLTF_WIDE_CURVE_DECLARATION(WideLinearKeyframeCurve)
KELVRA_GLTF_WIDE_CURVE_DECLARATION(WideSteppedKeyframeCurve)
KELVRA_GLTF_WIDE_CURVE_DECLARATION(WideCubicKeyframeCurve)

#undef KELVRA_GLTF_WIDE_CURVE_DECLARATION

namespace curves_reflect {
extern const kelvra_reflect::ReflectTable CUBIC_ROTATION_CURVE_TABLE;
extern const kelvra_reflect::ReflectTable WIDE_LINEAR_KEYFRAME_CURVE_TABLE;
extern const kelvra_reflect::ReflectTable WIDE_STEPPED_KEYFRAME_CURVE_TABLE;
extern const kelvra_reflect::ReflectTable WIDE_CUBIC_KEYFRAME_CURVE_TABLE;
extern const kelvra_reflect::ReflectTable WEIGHTS_CURVE_TABLE;
}  // namespace curves_reflect

}  // namespace kelvra_animation::gltf_curves

template <>
struct kelvra_reflect::TypePath<kelvra_animation::gltf_curves::WideLinearKeyframeCurve<float>>
    : GenericTypePath<kelvra_animation::gltf_curves::WideLinearKeyframeCurve<float>,
                      kelvra_animation::gltf_curves::WIDE_LINEAR_KEYFRAME_CURVE_PATH, float> {};
template <>
struct kelvra_reflect::TypePath<kelvra_animation::gltf_curves::WideSteppedKeyframeCurve<float>>
    : GenericTypePath<kelvra_animation::gltf_curves::WideSteppedKeyframeCurve<float>,
                      kelvra_animation::gltf_curves::WIDE_STEPPED_KEYFRAME_CURVE_PATH, float> {};
template <>
struct kelvra_reflect::TypePath<kelvra_animation::gltf_curves::WideCubicKeyframeCurve<float>>
    : GenericTypePath<kelvra_animation::gltf_curves::WideCubicKeyframeCurve<float>,
                      kelvra_animation::gltf_curves::WIDE_CUBIC_KEYFRAME_CURVE_PATH, float> {};
template <>
struct kelvra_reflect::TypePath<kelvra_animation::gltf_curves::WeightsCurve>
    : NamedTypePath<kelvra_animation::gltf_curves::WEIGHTS_CURVE_PATH> {};

KELVRA_REFLECT_LINK(kelvra_animation::gltf_curves::CubicRotationCurve,
                    kelvra_animation::gltf_curves::curves_reflect::CUBIC_ROTATION_CURVE_TABLE)
KELVRA_REFLECT_LINK(kelvra_animation::gltf_curves::WideLinearKeyframeCurve<float>,
                    kelvra_animation::gltf_curves::curves_reflect::WIDE_LINEAR_KEYFRAME_CURVE_TABLE)
KELVRA_REFLECT_LINK(kelvra_animation::gltf_curves::WideSteppedKeyframeCurve<float>,
                    kelvra_animation::gltf_curves::curves_reflect::WIDE_STEPPED_KEYFRAME_CURVE_TABLE)
KELVRA_REFLECT_LINK(kelvra_animation::gltf_curves::WideCubicKeyframeCurve<float>,
                    kelvra_animation::gltf_curves::curves_reflect::WIDE_CUBIC_KEYFRAME_CURVE_TABLE)
KELVRA_REFLECT_LINK(kelvra_animation::gltf_curves::WeightsCurve,
                    kelvra_animation::gltf_curves::curves_reflect::WEIGHTS_CURVE_TABLE)
