/*
 * Checks that the glTF keyframe curves work through reflection: type paths and fields, registry
 * entries, building from dynamic values and text, patching, comparing, cloning and printing. Three
 * helpers build the input in layers: a core with times and values, a struct around it, and an enum
 * variant around that. Tests pass the result to from_reflect or try_apply and sample the curve
 * that comes out. Conversion does not compare the number of times with the number of values, so
 * one test samples curves where these disagree and reads the panic texts. A test that needs a
 * registry builds its own.
 */
#include <kelvra_animation/reflect/gltf_curves.hpp>

#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/tuple.hpp>
#include <kelvra_reflect/serial/reader.hpp>
#include <kelvra_reflect/testing/checks.hpp>
#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <platform/base/panic.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvra_animation::gltf_curves_reflect_test {

using namespace kelvra_animation::gltf_curves;
namespace kr = kelvra_reflect;
using kr::checks::debug_of;
using kr::checks::error_as;
using vecmath::Vec4;

// One module path is expected for every type in the table, whether struct or enum, generic or not.
constexpr std::string_view MODULE = "kelvra_animation::gltf_curves";

// The field names must be those of the reflected core. Neither the order of the times nor the
// number of values is checked, so tests can also build cores that do not fit together.
kr::DynamicStruct core_struct(std::vector<float> times, std::vector<float> values) {
  kr::DynamicStruct core;
  core.insert("times", std::move(times));
  core.insert("values", std::move(values));
  return core;
}

// Adds the one level that all the keyframe curve structs share, a single field named core. Some
// cases leave this level out on purpose and must be refused.
kr::DynamicStruct curve_struct(kr::DynamicStruct core) {
  kr::DynamicStruct curve;
  curve.insert("core", std::move(core));
  return curve;
}

// Without a field the variant is an empty tuple, which stands for an enum value that lacks its
// curve. The name is taken as given: an unknown one fails later, when the value is converted or
// applied.
kr::DynamicEnum tuple_enum(std::string_view name, std::optional<kr::PartialReflectBox> field) {
  kr::DynamicTuple tuple;
  if (field) tuple.insert_boxed(std::move(*field));
  return kr::DynamicEnum(name, kr::DynamicVariant(std::move(tuple)));
}

// The panic message of `run`, or "" when it returns.
std::string panic_of(const std::function<void()>& run) {
  // Only panics are caught; any other exception goes on and fails the test. A panic with an empty
  // message would look like a normal return, so callers compare against text.
  try {
    run();
  } catch (const platform::base::Panic& panic) {
    return panic.message();
  }
  return "";
}

// Two keys with three values each, in-tangent, value and out-tangent, make the six entries. All
// are the identity rotation, so the counts matter here and not the motion.
CubicRotationCurve unit_rotation() {
  return CubicRotationCurve::make(std::vector<float>{0, 1}, std::vector<Vec4>(6, Vec4{0, 0, 0, 1})).value();
}

TEST(GltfCurvesReflect, PathsAndTypeInformation) {
  // Paths spell the element type f32, not float. Every row has its full path, the short one and
  // the bare name, and the failure messages print the path to tell the rows apart.
  const struct {
    const kr::TypeInfo& info;
    std::string_view path;
    std::string_view short_path;
    std::string_view ident;
    bool generic;
  } cases[] = {
      {kr::type_info<CubicRotationCurve>(), "kelvra_animation::gltf_curves::CubicRotationCurve",
       "CubicRotationCurve", "CubicRotationCurve", false},
      {kr::type_info<WideLinearKeyframeCurve<float>>(),
       "kelvra_animation::gltf_curves::WideLinearKeyframeCurve<f32>", "WideLinearKeyframeCurve<f32>",
       "WideLinearKeyframeCurve", true},
      {kr::type_info<WideSteppedKeyframeCurve<float>>(),
       "kelvra_animation::gltf_curves::WideSteppedKeyframeCurve<f32>", "WideSteppedKeyframeCurve<f32>",
       "WideSteppedKeyframeCurve", true},
      {kr::type_info<WideCubicKeyframeCurve<float>>(),
       "kelvra_animation::gltf_curves::WideCubicKeyframeCurve<f32>", "WideCubicKeyframeCurve<f32>",
       "WideCubicKeyframeCurve", true},
      {kr::type_info<WeightsCurve>(), "kelvra_animation::gltf_curves::WeightsCurve", "WeightsCurve",
       "WeightsCurve", false},
  };
  for (const auto& c : cases) {
    const kr::Type& ty = c.info.ty();
    EXPECT_EQ(ty.path(), c.path);
    EXPECT_EQ(ty.short_path(), c.short_path) << c.path;
    EXPECT_EQ(ty.ident(), c.ident) << c.path;
    EXPECT_EQ(ty.module_path(), MODULE) << c.path;
    EXPECT_EQ(ty.crate_name(), "kelvra_animation") << c.path;
    // Four rows are structs and take this branch. WeightsCurve is an enum and is checked by its
    // variants below.
    if (const kr::StructInfo* info = c.info.as_struct()) {
      ASSERT_EQ(info->field_len(), 1u) << c.path;
      EXPECT_EQ(info->field_at(0)->name(), "core");
      EXPECT_EQ(info->index_of("core"), 0u);
      // The key times belong to the core, so they must not show up as a field of the curve itself.
      EXPECT_FALSE(info->index_of("times"));
      EXPECT_TRUE(info->custom_attributes()->is_empty());
      // The wide curves are generic over T, while the rotation curve has its element type built in
      // as Vec4 and so lists no parameter.
      EXPECT_EQ(info->generics().len(), c.generic ? 1u : 0u) << c.path;
      if (c.generic) {
        const kr::GenericInfo& t = *info->generics().get(0);
        EXPECT_EQ(t.name(), "T");
        EXPECT_EQ(t.ty().path(), "f32");
        EXPECT_FALSE(std::get<kr::TypeParamInfo>(t.value).default_ty);
        EXPECT_EQ(info->field_at(0)->ty().path(), "kelvra_math::curve::cores::ChunkedUnevenCore<f32>");
      } else {
        EXPECT_EQ(info->field_at(0)->ty().path(),
                  "kelvra_math::curve::cores::ChunkedUnevenCore<vecmath::Vec4>");
      }
    } else {
      const kr::EnumInfo* variants = c.info.as_enum();
      ASSERT_NE(variants, nullptr);
      EXPECT_TRUE(variants->generics().is_empty());
      // The order counts as well as the names: later tests expect index 1 for Linear and 3 for
      // CubicSpline.
      const char* names[] = {"Constant", "Linear", "Step", "CubicSpline"};
      for (std::size_t i = 0; i < std::size(names); ++i) EXPECT_EQ(variants->variant_at(i)->name(), names[i]);
      // A lookup past the end gives null, which shows that there are exactly four variants.
      EXPECT_EQ(variants->variant_at(4), nullptr);
    }
  }
  // The composed texts are kept: every call answers the same storage.
  EXPECT_EQ(kr::TypePath<WideLinearKeyframeCurve<float>>::type_path().data(),
            kr::TypePath<WideLinearKeyframeCurve<float>>::type_path().data());
}

TEST(GltfCurvesReflect, RegistrationAndDependencies) {
  // Starts from an empty registry, so whatever is found below was brought in by registering the
  // enum alone.
  kr::TypeRegistry registry = kr::TypeRegistry::empty();
  registry.register_type<WeightsCurve>();
  for (const kr::TypeId id :
       {kr::type_id_of<WeightsCurve>(), kr::type_id_of<WideLinearKeyframeCurve<float>>(),
        kr::type_id_of<WideSteppedKeyframeCurve<float>>(), kr::type_id_of<WideCubicKeyframeCurve<float>>()}) {
    const kr::TypeRegistration* registration = registry.get(id);
    ASSERT_NE(registration, nullptr);
    // The length shows that the two kinds of type data checked next are the only ones.
    EXPECT_EQ(registration->len(), 2u) << registration->type_path();
    EXPECT_TRUE(registration->contains<kr::ReflectFromPtr>()) << registration->type_path();
    EXPECT_TRUE(registration->contains<kr::ReflectFromReflect>()) << registration->type_path();
  }
  // These are reached through the fields: the constant variant brings in the interval and the
  // float list, and the wide curves bring in the core.
  for (const std::string_view path : {"kelvra_math::curve::adaptors::ConstantCurve<std::Vec<f32>>",
                                      "kelvra_math::curve::cores::ChunkedUnevenCore<f32>",
                                      "kelvra_math::curve::interval::Interval", "std::Vec<f32>", "f32"}) {
    EXPECT_NE(registry.get_with_type_path(path), nullptr) << path;
  }
  // No variant of the enum holds a rotation curve, so registering the enum does not bring it in.
  EXPECT_EQ(registry.get(kr::type_id_of<CubicRotationCurve>()), nullptr);
  const kr::usize count = registry.len();
  // Registering a known type again must neither add entries nor walk its fields into duplicates.
  registry.register_type<WeightsCurve>();
  EXPECT_EQ(registry.len(), count);

  kr::TypeRegistry rotation = kr::TypeRegistry::empty();
  rotation.register_type<CubicRotationCurve>();
  EXPECT_EQ(rotation.get(kr::type_id_of<CubicRotationCurve>())->len(), 2u);
  EXPECT_NE(rotation.get_with_type_path("kelvra_math::curve::cores::ChunkedUnevenCore<vecmath::Vec4>"),
            nullptr);
  EXPECT_NE(rotation.get_with_type_path("vecmath::Vec4"), nullptr);

  // The start-up nodes bring both in, and the wide curves with the enum.
  kr::TypeRegistry automatic = kr::TypeRegistry::empty();
  automatic.register_derived_types();
  EXPECT_NE(automatic.get(kr::type_id_of<CubicRotationCurve>()), nullptr);
  EXPECT_NE(automatic.get(kr::type_id_of<WeightsCurve>()), nullptr);
  EXPECT_NE(automatic.get(kr::type_id_of<WideCubicKeyframeCurve<float>>()), nullptr);
}

TEST(GltfCurvesReflect, EnumFromDynamicValues) {
  // Four values over two keys make two weights per key, so sampling at time 0 gives the first
  // pair, {1, 2}.
  const kr::DynamicEnum linear =
      tuple_enum("Linear", curve_struct(core_struct({0, 1}, {1, 2, 3, 4})).into_box());
  const std::optional<WeightsCurve> rebuilt =
      kr::FromReflect<WeightsCurve>::from_reflect(linear.as_partial());
  ASSERT_TRUE(rebuilt);
  ASSERT_EQ(rebuilt->index(), 1u);
  const auto weights = std::get<WeightsCurve::Linear>(*rebuilt).curve.sample_iter_clamped(0);
  EXPECT_EQ(std::vector<float>(weights.begin(), weights.end()), (std::vector<float>{1, 2}));

  // The constant variant holds a different kind of curve, so its struct has the fields domain and
  // value and no core.
  kr::DynamicStruct constant;
  constant.insert("domain", kelvra_math::curve::UNBOUNDED);
  constant.insert("value", std::vector<float>{0.5f});
  const auto constant_curve = kr::FromReflect<WeightsCurve>::from_reflect(
      tuple_enum("Constant", std::move(constant).into_box()).as_partial());
  ASSERT_TRUE(constant_curve);
  EXPECT_EQ(std::get<WeightsCurve::Constant>(*constant_curve).curve.value(), (std::vector<float>{0.5f}));

  // Has the times directly in the curve, where the core level is expected.
  kr::DynamicStruct no_core;
  no_core.insert("times", std::vector<float>{0, 1});
  // In order: a name that is no variant, a variant with no field, a field of the wrong type, a
  // curve without its core, and a keyframe curve where the constant one with domain and value is
  // needed. All give an empty result and none of them panics.
  const kr::DynamicEnum none_cases[] = {
      tuple_enum("Cubic", curve_struct(core_struct({0, 1}, {1, 2})).into_box()),
      tuple_enum("Step", std::nullopt),
      tuple_enum("Step", kr::partial_reflect_box(1.0f)),
      tuple_enum("CubicSpline", std::move(no_core).into_box()),
      tuple_enum("Constant", curve_struct(core_struct({0, 1}, {1, 2})).into_box()),
  };
  for (const kr::DynamicEnum& value : none_cases) {
    EXPECT_FALSE(kr::FromReflect<WeightsCurve>::from_reflect(value.as_partial())) << value.variant_name();
  }
  // A bare curve struct is no enum, so it is refused even though its contents would suit a
  // variant.
  EXPECT_FALSE(
      kr::FromReflect<WeightsCurve>::from_reflect(curve_struct(core_struct({0, 1}, {1, 2})).as_partial()));
}

TEST(GltfCurvesReflect, EnumApply) {
  WeightsCurve value{WeightsCurve::Step{
      WideSteppedKeyframeCurve<float>::make(std::vector<float>{0, 1}, std::vector<float>{1, 2}).value()}};
  // std::get throws when another variant is held, so using this helper after a failed patch also
  // shows that the variant has not changed.
  const auto weights_at = [&](float t) {
    const auto samples = std::get<WeightsCurve::Step>(value).curve.sample_iter_clamped(t);
    return std::vector<float>(samples.begin(), samples.end());
  };
  // The same variant is patched in place.
  const kr::DynamicEnum patch = tuple_enum("Step", curve_struct(core_struct({0, 2}, {5, 6})).into_box());
  ASSERT_TRUE(kr::as_partial_reflect_mut(value).try_apply(patch.as_partial()));
  // The patch moves the second key from time 1 to time 2 and its value from 2 to 6, so the sample
  // at 2 is that key itself.
  EXPECT_EQ(weights_at(2), (std::vector<float>{6}));

  // Four patches that must fail, each for its own reason: unknown variant, absent field, field of
  // the wrong type, and a value that is no enum.
  const kr::DynamicEnum unknown = tuple_enum("Cubic", curve_struct(core_struct({0, 1}, {1, 2})).into_box());
  const auto unknown_error = error_as<kr::ApplyError::UnknownVariant>(
      kr::as_partial_reflect_mut(value).try_apply(unknown.as_partial()));
  EXPECT_EQ(unknown_error.enum_name, "kelvra_animation::gltf_curves::WeightsCurve");
  EXPECT_EQ(unknown_error.variant_name, "Cubic");
  const auto missing = error_as<kr::ApplyError::MissingEnumField>(
      kr::as_partial_reflect_mut(value).try_apply(tuple_enum("Linear", std::nullopt).as_partial()));
  EXPECT_EQ(missing.variant_name, "Linear");
  // Fields of a tuple variant have no names, so the error names the field by its position.
  EXPECT_EQ(missing.field_name, ".0");
  const auto mismatched =
      error_as<kr::ApplyError::MismatchedTypes>(kr::as_partial_reflect_mut(value).try_apply(
          tuple_enum("Linear", kr::partial_reflect_box(1.0f)).as_partial()));
  EXPECT_EQ(mismatched.from_type, "f32");
  EXPECT_EQ(mismatched.to_type, "kelvra_animation::gltf_curves::WideLinearKeyframeCurve<f32>");
  error_as<kr::ApplyError::MismatchedKinds>(
      kr::as_partial_reflect_mut(value).try_apply(kr::as_partial_reflect(1.0f)));
  // None of the refused patches left a trace: the value is still the stepped curve from the first
  // patch. Building a new variant must therefore succeed before the old one is replaced.
  EXPECT_EQ(weights_at(2), (std::vector<float>{6}));

  // Another variant is built from its field.
  const kr::DynamicEnum cubic =
      tuple_enum("CubicSpline", curve_struct(core_struct({0, 1}, {0, 7, 0, 0, 8, 0})).into_box());
  // Changing the variant needs a complete curve in the patch, since nothing of the old variant can
  // be kept.
  ASSERT_TRUE(kr::as_partial_reflect_mut(value).try_apply(cubic.as_partial()));
  ASSERT_EQ(value.index(), 3u);
  // Each key has in-tangent, value and out-tangent for its one weight, so {0, 8, 0} belongs to the
  // second key and its value is 8.
  const auto cubic_weights = std::get<WeightsCurve::CubicSpline>(value).curve.sample_iter_clamped(1);
  EXPECT_EQ(std::vector<float>(cubic_weights.begin(), cubic_weights.end()), (std::vector<float>{8}));
}

TEST(GltfCurvesReflect, EqualityHashCloneAndDebug) {
  const CubicRotationCurve curve = unit_rotation();
  const kr::PartialReflectRef ref = kr::as_partial_reflect(curve);
  // A struct holding an equal core equals the curve (a dynamic copy would not: the vectors in it
  // compare equal only to vectors); one more field, or another core, and it does not.
  kr::DynamicStruct same;
  // Inserts the core as its concrete type, not as a dynamic copy.
  same.insert("core", curve.core());
  EXPECT_EQ(ref.reflect_partial_eq(same.as_partial()), true);
  kr::DynamicStruct extra;
  extra.insert("core", curve.core());
  extra.insert("extra", 1.0f);
  EXPECT_EQ(ref.reflect_partial_eq(extra.as_partial()), false);
  kr::DynamicStruct other_core;
  // Has the same values as the curve, but the second key at time 2 instead of 1, so the times
  // alone make the difference.
  other_core.insert("core",
                    kelvra_math::curve::ChunkedUnevenCore<Vec4>::from_parts({0, 2}, curve.core().values()));
  EXPECT_EQ(ref.reflect_partial_eq(other_core.as_partial()), false);
  // These curves offer no hash, so they cannot serve as keys through reflection.
  EXPECT_FALSE(ref.reflect_hash());

  // The rotation curve and the enum copy themselves; the wide curves go field by field. Either way
  // the copy is a deep one of the same type.
  auto clone = ref.reflect_clone();
  ASSERT_TRUE(clone);
  auto taken = kr::take<CubicRotationCurve>(std::move(*clone));
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->core().values(), curve.core().values());
  // Different addresses show that the clone has a buffer of its own, so changing one curve cannot
  // reach the other.
  EXPECT_NE(taken->core().values().data(), curve.core().values().data());

  const auto linear =
      WideLinearKeyframeCurve<float>::make(std::vector<float>{0, 1}, std::vector<float>{1, 2}).value();
  const WeightsCurve weights{WeightsCurve::Linear{linear}};
  const kr::PartialReflectRef weights_ref = kr::as_partial_reflect(weights);
  EXPECT_FALSE(weights_ref.reflect_hash());
  EXPECT_FALSE(kr::as_partial_reflect(linear).reflect_hash());
  // For the enum, a dynamic copy does compare equal to its source.
  EXPECT_EQ(weights_ref.reflect_partial_eq(weights_ref.to_dynamic().as_ref()), true);
  // Holds the same times and values as the linear curve. Only the variant differs, which is enough
  // to make the two unequal.
  const WeightsCurve stepped{WeightsCurve::Step{
      WideSteppedKeyframeCurve<float>::make(std::vector<float>{0, 1}, std::vector<float>{1, 2}).value()}};
  EXPECT_EQ(weights_ref.reflect_partial_eq(kr::as_partial_reflect(stepped)), false);
  for (const kr::PartialReflectRef value : {weights_ref, kr::as_partial_reflect(linear)}) {
    auto copy = value.reflect_clone();
    ASSERT_TRUE(copy) << value.type_path();
    EXPECT_EQ(copy->as_ref().type_path(), value.type_path());
    EXPECT_EQ(copy->as_partial().reflect_partial_eq(value), true) << value.type_path();
  }

  // Through reflection the nested types print with their full paths, and whole floats keep one
  // decimal. The curve's own debug text, checked further down, uses the short names.
  const std::string core =
      "kelvra_math::curve::cores::ChunkedUnevenCore<f32> { times: [0.0, 1.0], values: [1.0, 2.0] }";
  EXPECT_EQ(debug_of(weights_ref),
            "Linear(kelvra_animation::gltf_curves::WideLinearKeyframeCurve<f32> { core: " + core + " })");
  const std::string unit = "Vec4(0.0, 0.0, 0.0, 1.0)";
  EXPECT_EQ(debug_of(ref),
            "kelvra_animation::gltf_curves::CubicRotationCurve { core: "
            "kelvra_math::curve::cores::ChunkedUnevenCore<vecmath::Vec4> { times: [0.0, 1.0], values: [" +
                unit + ", " + unit + ", " + unit + ", " + unit + ", " + unit + ", " + unit + "] } }");
}

TEST(GltfCurvesReflect, StructFromReflectAndApply) {
  const struct {
    const char* name;
    kr::DynamicStruct value;
    bool converts;
  } cases[] = {
      {"core", curve_struct(core_struct({0, 1}, {1, 2})), true},
      {"extra field",
       [] {
         kr::DynamicStruct out = curve_struct(core_struct({0, 1}, {1, 2}));
         // A field that the curve does not have is ignored in conversion, although the same
         // addition makes a comparison unequal.
         out.insert("extra", 3.0f);
         return out;
       }(),
       true},
      {"no core", kr::DynamicStruct(), false},
      {"core of f64",
       [] {
         kr::DynamicStruct core;
         // The times are doubles. Conversion does not narrow them to float, so the whole curve is
         // refused.
         core.insert("times", std::vector<double>{0, 1});
         core.insert("values", std::vector<float>{1, 2});
         return curve_struct(std::move(core));
       }(),
       false},
  };
  for (const auto& c : cases) {
    const auto linear = kr::FromReflect<WideLinearKeyframeCurve<float>>::from_reflect(c.value.as_partial());
    // All four cases give an answer and none may panic; input that does not fit shows only as an
    // empty result.
    EXPECT_EQ(linear.has_value(), c.converts) << c.name;
    if (linear) {
      EXPECT_EQ(linear->core().values(), (std::vector<float>{1, 2})) << c.name;
    }
  }

  CubicRotationCurve curve = unit_rotation();
  // The patch names only the times. Applying it changes what it lists and leaves the rest, so the
  // six values are still there afterwards.
  const kr::DynamicStruct shorter = curve_struct([] {
    kr::DynamicStruct core;
    core.insert("times", std::vector<float>{0, 4});
    return core;
  }());
  ASSERT_TRUE(kr::as_partial_reflect_mut(curve).try_apply(shorter.as_partial()));
  EXPECT_EQ(curve.core().times(), (std::vector<float>{0, 4}));
  EXPECT_EQ(curve.core().values().size(), 6u);
  error_as<kr::ApplyError::MismatchedKinds>(
      kr::as_partial_reflect_mut(curve).try_apply(kr::as_partial_reflect(1.0f)));
}

// from_reflect keeps whatever it is given: sampling a broken curve stops with a message or gives
// fewer weights, and never reads outside the lists.
TEST(GltfCurvesReflect, BrokenCurvesStopOrShrinkButStayInBounds) {
  // The second argument is how many identity values to put in, not the values themselves. Taking
  // the result unchecked is fine because conversion accepts any counts.
  const auto rotation = [](std::vector<float> times, std::size_t values) {
    kr::DynamicStruct core;
    core.insert("times", std::move(times));
    core.insert("values", std::vector<Vec4>(values, Vec4{0, 0, 0, 1}));
    return kr::FromReflect<CubicRotationCurve>::from_reflect(curve_struct(std::move(core)).as_partial())
        .value();
  };
  const auto wide = [](std::vector<float> times, std::vector<float> values) {
    return kr::FromReflect<WideCubicKeyframeCurve<float>>::from_reflect(
               curve_struct(core_struct(std::move(times), std::move(values))).as_partial())
        .value();
  };
  const std::string no_keys = "called `Option::unwrap()` on a `None` value";
  const std::string bad_domain = "called `Result::unwrap()` on an `Err` value";

  const CubicRotationCurve empty = rotation({}, 0);
  EXPECT_EQ(panic_of([&] { (void)empty.domain(); }), no_keys);
  EXPECT_EQ(panic_of([&] { (void)empty.sample_clamped(0); }), no_keys);
  EXPECT_EQ(debug_text(empty), "CubicRotationCurve { core: ChunkedUnevenCore { times: [], values: [] } }");
  // The domain runs from the first key to the last. With times 1, 0 it would end before it starts,
  // and a single key spans nothing; neither makes a valid interval.
  EXPECT_EQ(panic_of([&] { (void)rotation({1, 0}, 6).domain(); }), bad_domain);
  EXPECT_EQ(panic_of([&] { (void)rotation({0}, 3).domain(); }), bad_domain);
  // Five values over two keys give 5 / 2 = 2 whole values per key, too few for a tangent, a value
  // and a tangent.
  EXPECT_EQ(
      panic_of([&] {
        (void)rotation({0, 1}, 5).sample_clamped(0.5f);
      }),
      "CubicRotationCurve sampled with 2 values per key; a key needs 3 (in-tangent, value, out-tangent)");
  // Any message will do here; what matters is that a NaN time stops the sampling.
  EXPECT_NE(panic_of([&] { (void)rotation({0, NAN}, 6).sample_clamped(0.5f); }), "");
  // Unordered times and a single key still sample inside the lists.
  EXPECT_EQ(rotation({3, 1, 2}, 9).sample_clamped(2.5f).length_squared() > 0.0f, true);
  // The one key holds four values, and the one beyond the three it needs is ignored.
  EXPECT_EQ(rotation({0}, 4).sample_clamped(5), vecmath::Quat::IDENTITY);

  EXPECT_EQ(panic_of([&] { (void)wide({}, {1, 2, 3}).sample_iter_clamped(0); }), no_keys);
  // One value over two keys is 1 / 2 = 0 values per key, so the sample is empty and no panic
  // follows.
  EXPECT_TRUE(wide({0, 1}, {1}).sample_iter_clamped(0.5f).empty());
  // Here each key has two values, but one weight needs three: 2 / 3 = 0 weights.
  EXPECT_TRUE(wide({0, 1}, {1, 2, 3, 4}).sample_iter_clamped(0.5f).empty());
  // Eight values make four per key, enough for 4 / 3 = 1 weight. The second key holds 0, 5, 6, 7,
  // so its value is 5 and the 7 is left over.
  const auto one = wide({0, 1}, {0, 1, 2, 3, 0, 5, 6, 7});
  const auto weights = one.sample_iter_clamped(1);
  EXPECT_EQ(std::vector<float>(weights.begin(), weights.end()), (std::vector<float>{5}));
  // The stepped curve has no interval to build when sampled, yet with no keys it stops with the
  // same message as the cubic one.
  EXPECT_EQ(panic_of([&] {
              const auto stepped = kr::FromReflect<WideSteppedKeyframeCurve<float>>::from_reflect(
                  curve_struct(core_struct({}, {})).as_partial());
              (void)stepped->sample_iter_clamped(0);
            }),
            no_keys);
}

TEST(GltfCurvesReflect, TextReaderRefusesBadInput) {
  kr::TypeRegistry registry = kr::TypeRegistry::empty();
  registry.register_type<CubicRotationCurve>();
  registry.register_type<WeightsCurve>();
  const kr::TypeRegistration& rotation = *registry.get(kr::type_id_of<CubicRotationCurve>());
  const kr::TypeRegistration& weights = *registry.get(kr::type_id_of<WeightsCurve>());

  // The text is well formed but gives one value for two times. The reader accepts it, and so does
  // the conversion: both look at types and not at counts.
  const auto read = kr::read_reflect_text("(core: (times: [0.0, 1.0], values: [(0.0, 0.0, 0.0, 1.0)]))",
                                          rotation, registry);
  ASSERT_TRUE(read) << read.error().message();
  const auto rebuilt = kr::FromReflect<CubicRotationCurve>::from_reflect(read->as_ref());
  ASSERT_TRUE(rebuilt);
  EXPECT_EQ(rebuilt->core().values().size(), 1u);
  const auto linear = kr::read_reflect_text("Linear((core: (times: [0.0], values: [])))", weights, registry);
  ASSERT_TRUE(linear) << linear.error().message();

  // Thousands of open brackets must come back as an ordinary error, both alone and inside a list
  // of numbers.
  const std::string deep(10000, '(');
  // The texts are cut off in the middle, have too few components or the wrong kind of value, name
  // an unknown variant, or are no such value at all. Each must give an error and not a partly
  // filled value.
  for (const std::string& text :
       {std::string("(core: (times: [0.0, 1.0], values: [(0.0, 0.0"),
        std::string("(core: (times: [0.0, 1.0], values: [(0.0, 0.0, 0.0)]))"),
        std::string("(core: (times: [0.0, 1.0]"), std::string("(core: 5)"),
        std::string(R"((core: (times: ["a"], values: [])))"), std::string("Linear(5)"),
        std::string("Cubic((core: (times: [], values: [])))"), std::string(""), std::string("\xff\xfe"), deep,
        std::string("(core: (times: [") + deep + "]))"}) {
    // Texts that start with a variant name are read as the enum and the rest as the rotation
    // curve. Read against the wrong type they would fail for that reason alone and test nothing.
    const kr::TypeRegistration& target =
        text.starts_with("Linear") || text.starts_with("Cubic") ? weights : rotation;
    // The message shows at most 40 characters, which keeps the long bracket texts readable. An
    // empty text works too, since a substring may start at its end.
    EXPECT_FALSE(kr::read_reflect_text(text, target, registry)) << text.substr(0, 40);
  }
}

}  // namespace kelvra_animation::gltf_curves_reflect_test
