// The reflection of the imported keyframe curves: the generated struct operations of the rotation
// curve and the three wide curves (debug text under the full type path), the enum operations of
// WeightsCurve, their type information and registrations.

#include "kelvra_animation/reflect/gltf_curves.hpp"

#include <kelvra_reflect/declare/own_struct_ops.hpp>
#include <kelvra_reflect/declare/variant_enum_ops.hpp>
#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <optional>
#include <string_view>
#include <tuple>
#include <vector>

namespace kelvra_animation::gltf_curves::curves_reflect {

namespace {

using kelvra_reflect::ReflectTable;

// The struct operations of a curve: its linked table, and the debug text under the full path.
template <class C>
struct GltfCurveOwn {
  // The table is found by type, so one template serves all four struct curves. The pointer is
  // dereferenced in a constant expression, which means a curve with a null table would not
  // compile.
  static constexpr const ReflectTable& TABLE = *kelvra_reflect::ReflectTableOf<C>::get();
  static std::string_view debug_name() { return kelvra_reflect::TypePath<C>::type_path(); }
};

// Both the tables below and the from_reflect functions go through this alias, so a curve is
// described and converted by the same set of operations.
template <class C>
using GltfCurveOps = kelvra_reflect::OwnStructOps<C, GltfCurveOwn<C>>;

// The description from which VariantEnumOps derives the operations of WeightsCurve, and from which
// enum_registration builds its registration. A change to the variants made here reaches both.
struct WeightsCurveDesc {
  using Type = WeightsCurve;
  static constexpr const ReflectTable& TABLE = WEIGHTS_CURVE_TABLE;
  // Each entry pairs a variant's name with a pointer to its payload member, which makes the curve
  // field 0 of a tuple variant. Conversion finds a variant by this name, so renaming an entry
  // changes which sources convert.
  static constexpr auto VARIANTS =
      std::tuple(kelvra_reflect::tuple_variant("Constant", &weights_curve::Constant::curve),
                 kelvra_reflect::tuple_variant("Linear", &weights_curve::Linear::curve),
                 kelvra_reflect::tuple_variant("Step", &weights_curve::Step::curve),
                 kelvra_reflect::tuple_variant("CubicSpline", &weights_curve::CubicSpline::curve));
  static constexpr kelvra_reflect::EnumForm HASH = kelvra_reflect::EnumForm::Reflected;
  static constexpr kelvra_reflect::EnumForm EQUALITY = kelvra_reflect::EnumForm::Reflected;
  static constexpr kelvra_reflect::EnumForm DEBUG = kelvra_reflect::EnumForm::Reflected;
  // No default is declared for this enum, so a source that does not convert has no variant to fall
  // back on.
  static constexpr bool DEFAULT = false;
};

using WeightsCurveOps = kelvra_reflect::VariantEnumOps<WeightsCurveDesc>;

// Only the rotation curve needs a cell at this level. Each wide curve keeps one inside its own
// type_info(), and WeightsCurve gets its information from its enum operations.
constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> cubic_rotation_curve_info_cell;

// A wide curve's struct information: the one field and the parameter T = f32.
template <class C>
kelvra_reflect::TypeInfo wide_curve_type_info() {
  // The field is listed by hand, so its name and type have to stay in step with the curve's
  // member. The kind of curve enters only through StructInfo::of, which is why the three wide
  // curves can share this function.
  const std::vector<kelvra_reflect::NamedField> fields{
      kelvra_reflect::NamedField::of<ChunkedUnevenCore<float>>("core")};
  // For WideLinearKeyframeCurve<float> the result is a struct with one field, `core` of type
  // ChunkedUnevenCore<float>, and one generic parameter, T bound to float.
  return kelvra_reflect::TypeInfo(kelvra_reflect::StructInfo::of<C>(fields).with_generics(
      kelvra_reflect::Generics{kelvra_reflect::GenericInfo{kelvra_reflect::TypeParamInfo::of<float>("T")}}));
}

// Shared by the rotation curve and the three wide curves. WeightsCurve is registered from its enum
// description instead.
template <class C>
kelvra_reflect::TypeRegistration gltf_curve_registration() {
  kelvra_reflect::TypeRegistration registration = kelvra_reflect::TypeRegistration::of<C>();
  // Adds access through a raw pointer and conversion from a reflected value, the latter through
  // the FromReflect specialisations below.
  registration.insert(kelvra_reflect::ReflectFromPtr::from_type<C>());
  registration.insert(kelvra_reflect::ReflectFromReflect::from_type<C>());
  return registration;
}

}  // namespace

// All five tables are constant-initialised, so they are complete before the start-up registrations
// of any source file can read them.
constinit const ReflectTable CUBIC_ROTATION_CURVE_TABLE =
    kelvra_reflect::make_reflect_table<GltfCurveOps<CubicRotationCurve>>();
constinit const ReflectTable WIDE_LINEAR_KEYFRAME_CURVE_TABLE =
    kelvra_reflect::make_reflect_table<GltfCurveOps<WideLinearKeyframeCurve<float>>>();
constinit const ReflectTable WIDE_STEPPED_KEYFRAME_CURVE_TABLE =
    kelvra_reflect::make_reflect_table<GltfCurveOps<WideSteppedKeyframeCurve<float>>>();
constinit const ReflectTable WIDE_CUBIC_KEYFRAME_CURVE_TABLE =
    kelvra_reflect::make_reflect_table<GltfCurveOps<WideCubicKeyframeCurve<float>>>();
constinit const ReflectTable WEIGHTS_CURVE_TABLE = kelvra_reflect::make_reflect_table<WeightsCurveOps>();

}  // namespace kelvra_animation::gltf_curves::curves_reflect

namespace kelvra_reflect {

using kelvra_animation::gltf_curves::CubicRotationCurve;
using kelvra_animation::gltf_curves::WeightsCurve;
using kelvra_animation::gltf_curves::WideCubicKeyframeCurve;
using kelvra_animation::gltf_curves::WideLinearKeyframeCurve;
using kelvra_animation::gltf_curves::WideSteppedKeyframeCurve;
namespace curves_reflect = kelvra_animation::gltf_curves::curves_reflect;

const TypeInfo& Typed<CubicRotationCurve>::type_info() {
  return declared_type_info<CubicRotationCurve>(curves_reflect::cubic_rotation_curve_info_cell);
}
// The value goes to the generated struct conversion unchanged, so the rules for missing or unfit
// fields are those of OwnStructOps.
std::optional<CubicRotationCurve> FromReflect<CubicRotationCurve>::from_reflect(PartialReflectRef value) {
  return curves_reflect::GltfCurveOps<CubicRotationCurve>::from_reflect(value);
}
TypeRegistration GetTypeRegistration<CubicRotationCurve>::get_type_registration() {
  return curves_reflect::gltf_curve_registration<CubicRotationCurve>();
}
// This core holds Vec4 samples, unlike the wide curves, whose core is over float. The two cores
// are separate types, and each needs its own registration.
void GetTypeRegistration<CubicRotationCurve>::register_type_dependencies(TypeRegistry& registry) {
  registry.register_type<kelvra_math::curve::ChunkedUnevenCore<vecmath::Vec4>>();
}

// Each wide curve over f32: information with its parameter, conversion, registration.
#define KELVRA_GLTF_WIDE_CURVE_DEFINITIONS(KIND)                                                 \
  const TypeInfo& Typed<KIND<float>>::type_info() {                                              \
    static constinit OnceCell<TypeInfo> cell{};                                                  \
    return cell.get_or_init([] { return curves_reflect::wide_curve_type_info<KIND<float>>(); }); \
  }                                                                                              \
  std::optional<KIND<float>> FromReflect<KIND<float>>::from_reflect(PartialReflectRef value) {   \
    return curves_reflect::GltfCurveOps<KIND<float>>::from_reflect(value);                       \
  }                                                                                              \
  TypeRegistration GetTypeRegistration<KIND<float>>::get_type_registration() {                   \
    return curves_reflect::gltf_curve_registration<KIND<float>>();                               \
  }                                                                                              \
  void GetTypeRegistration<KIND<float>>::register_type_dependencies(TypeRegistry& registry) {    \
    registry.register_type<kelvra_math::curve::ChunkedUnevenCore<float>>();                      \
  }

// Each use defines the four members for one kind over float. They belong to full specialisations
// and are ordinary functions, so they may be defined only once in the program. The static cell
// sits inside a separate function per kind, so no two kinds share their information.
KELVRA_GLTF_WIDE_CURVE_DEFINITIONS(WideLinearKeyframeCurve)
KELVRA_GLTF_WIDE_CURVE_DEFINITIONS(WideSteppedKeyframeCurve)
KELVRA_GLTF_WIDE_CURVE_DEFINITIONS(WideCubicKeyframeCurve)

#undef KELVRA_GLTF_WIDE_CURVE_DEFINITIONS

const TypeInfo& Typed<WeightsCurve>::type_info() { return curves_reflect::WeightsCurveOps::type_info(); }

// By the variant name, field 0 converted with the payload's conversion; a name the enum lacks gives
// none, like any other value that does not convert.
std::optional<WeightsCurve> FromReflect<WeightsCurve>::from_reflect(PartialReflectRef value) {
  // The kind and the name are both checked before the generic conversion, so a value that is no
  // enum, or whose variant name is not in VARIANTS, never reaches it. A source named "Step" passes
  // the check, and its field 0 is then converted to the stepped curve.
  const std::optional<EnumRef> source = as_enum(value);
  if (!source || !curves_reflect::WeightsCurveOps::variant_named(source->variant_name())) return std::nullopt;
  return curves_reflect::WeightsCurveOps::from_reflect(value);
}

TypeRegistration GetTypeRegistration<WeightsCurve>::get_type_registration() {
  return enum_registration<curves_reflect::WeightsCurveDesc>();
}
// The payload types in the order of the variants: constant, linear, step, cubic. A new variant
// with another payload type needs that type added here as well as an entry in VARIANTS.
void GetTypeRegistration<WeightsCurve>::register_type_dependencies(TypeRegistry& registry) {
  registration_detail::register_distinct<kelvra_math::curve::ConstantCurve<std::vector<float>>,
                                         WideLinearKeyframeCurve<float>, WideSteppedKeyframeCurve<float>,
                                         WideCubicKeyframeCurve<float>>(registry);
}

}  // namespace kelvra_reflect
