/*
 * Checks the easing enums through reflection, where some variants carry a payload: Steps holds a
 * count and a nested JumpAt, Elastic a float. Two helpers build dynamic tuples and enums as
 * sources, and the tests convert or apply them and compare the outcome with values built directly.
 * Errors are compared by their debug text. The last test looks at which types and type data a
 * registration brings in.
 */
#include <kelvra_math/reflect/curve_easing.hpp>

#include <kelvra_reflect/builtins/primitives.hpp>
#include <kelvra_reflect/debug.hpp>
#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/tuple.hpp>
#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_reflect/type/automatic.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <platform/base/panic.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace kelvra_math::curve_easing_test {

using namespace kelvra_math::curve::easing;
namespace kr = kelvra_reflect;

// NaN compares unequal to itself, which the equality test uses to show that the payload is
// compared as a float and not bit by bit.
const float NaN = std::numeric_limits<float>::quiet_NaN();

// The fold over the comma operator runs left to right, so the first argument becomes field 0.
// Values are boxed with their own type, so 1.5 stays a double and 1.5f a float, a difference the
// conversion tests depend on.
template <class... Ts>
kr::DynamicTuple tuple(Ts... values) {
  kr::DynamicTuple out;
  (out.insert_boxed(kr::partial_reflect_box(std::move(values))), ...);
  return out;
}

// The default DynamicVariant carries no payload, so this describes a unit variant by name alone.
kr::DynamicEnum unit(std::string_view name) { return kr::DynamicEnum(name, kr::DynamicVariant()); }

// The error's debug text, to compare errors.
std::string error_text(const kr::ApplyResult& result) { return kr::debug_string(result.error()); }

// Indices follow declaration order, so inserting or moving a variant shifts the ones after it. The
// sample takes in both ends, 0 and 38 of 39, as well as places in between.
TEST(CurveEasing, VariantsAtTheirIndices) {
  const kr::EnumInfo* info = kr::Typed<EaseFunction>::type_info().as_enum();
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->variant_len(), 39u);
  const struct {
    const char* name;
    std::size_t index;
  } cases[] = {{"Linear", 0},          {"SmoothStep", 15}, {"SmootherStep", 18}, {"ExponentialInOut", 27},
               {"ElasticIn", 28},      {"BounceInOut", 36}, {"Steps", 37},        {"Elastic", 38}};
  for (const auto& c : cases) {
    EXPECT_EQ(info->index_of(c.name), c.index) << c.name;
  }
  const kr::EnumInfo* jump = kr::Typed<JumpAt>::type_info().as_enum();
  ASSERT_NE(jump, nullptr);
  EXPECT_EQ(jump->variant_len(), 4u);
  EXPECT_EQ(jump->index_of("Start"), 0u);
  EXPECT_EQ(jump->index_of("Both"), 3u);
  EXPECT_EQ(kr::TypePath<EaseFunction>::type_path(), "kelvra_math::curve::easing::EaseFunction");
  EXPECT_EQ(kr::TypePath<JumpAt>::short_type_path(), "JumpAt");
}

// The enum views of a value: its dynamic copy keeps the index and payload, its variant path names
// the enum, and its debug form is the variant's.
TEST(CurveEasing, EnumViews) {
  const EaseFunction steps = ease::Steps{3, JumpAt(jump::Both{})};
  // from_ref makes a dynamic enum from a view of the value, and the index and payload have to
  // survive that step.
  const kr::DynamicEnum copy = kr::DynamicEnum::from_ref(*kr::as_enum(kr::as_partial_reflect(steps)));
  EXPECT_EQ(copy.variant_index(), 37u);
  EXPECT_EQ(copy.variant_name(), "Steps");
  // The nested JumpAt becomes a dynamic enum too, which is why the wrapper name appears twice.
  // Printing the real value, as at the end of this test, gives no wrapper at all.
  EXPECT_EQ(kr::debug_string(copy.as_partial()), "DynamicEnum(Steps(3, DynamicEnum(Both)))");
  const EaseFunction elastic = ease::Elastic{2.5F};
  EXPECT_EQ(kr::DynamicEnum::from_ref(*kr::as_enum(kr::as_partial_reflect(elastic))).variant_index(), 38u);
  const JumpAt none_value = jump::None{};
  // None is an ordinary unit variant of JumpAt here, not a missing value. The view refers to
  // none_value, which is a named local so that it outlives the view.
  const kr::EnumRef none = *kr::as_enum(kr::as_partial_reflect(none_value));
  EXPECT_EQ(none.variant_path(), "kelvra_math::curve::easing::JumpAt::None");
  EXPECT_TRUE(none.is_variant(kr::VariantShape::Unit));
  const EaseFunction steps_end = ease::Steps{4, JumpAt(jump::End{})};
  EXPECT_EQ(kr::debug_string(kr::as_partial_reflect(steps_end)), "Steps(4, End)");
}

TEST(CurveEasing, EqualityAndHash) {
  const EaseFunction steps_end = ease::Steps{4, JumpAt(jump::End{})};
  // A default JumpAt equals End, so both sides are four steps ending the same way. The value_or
  // fallback is the opposite of what is expected, so a comparison without an answer fails the
  // check; the next line does the same with true.
  EXPECT_TRUE(kr::as_partial_reflect(steps_end).reflect_partial_eq(kr::as_partial_reflect(EaseFunction(ease::Steps{4, JumpAt()}))).value_or(false));
  EXPECT_FALSE(kr::as_partial_reflect(steps_end).reflect_partial_eq(kr::as_partial_reflect(EaseFunction(ease::Steps{4, JumpAt(jump::Start{})}))).value_or(true));
  const EaseFunction elastic = ease::Elastic{1.5f};
  EXPECT_TRUE(elastic == EaseFunction(ease::Elastic{1.5f}));
  const EaseFunction nan = ease::Elastic{NaN};
  EXPECT_FALSE(nan == nan);
  // Negative and positive zero are equal as floats although their bits differ.
  EXPECT_TRUE(EaseFunction(ease::Elastic{-0.0f}) == EaseFunction(ease::Elastic{0.0f}));
  EXPECT_TRUE(JumpAt() == JumpAt(jump::End{}));
  // A dynamic enum naming the same variant is no EaseFunction.
  const kr::DynamicEnum dynamic_linear = unit("Linear");
  EXPECT_FALSE(kr::as_partial_reflect(EaseFunction(ease::Linear{})).reflect_partial_eq(dynamic_linear.as_partial()).value_or(true));

  const auto linear = kr::as_partial_reflect(EaseFunction(ease::Linear{})).reflect_hash();
  const auto quadratic = kr::as_partial_reflect(EaseFunction(ease::QuadraticIn{})).reflect_hash();
  // Both optionals are dereferenced on the next line, so an absent hash must end the test here.
  ASSERT_TRUE(linear && quadratic);
  EXPECT_NE(*linear, *quadratic);
  EXPECT_TRUE(kr::as_partial_reflect(steps_end).reflect_hash());
  // A float payload has no hash, so the whole Elastic value has none, while Steps with its count
  // and JumpAt does.
  EXPECT_FALSE(kr::as_partial_reflect(elastic).reflect_hash());
}

TEST(CurveEasing, FromReflect) {
  // The payload is a double while the field is a float. The conversion refuses it although 1.5
  // fits a float exactly, so field types must match and are not narrowed.
  kr::DynamicEnum elastic_f64("Elastic", tuple((1.5)));
  EXPECT_FALSE(kr::FromReflect<EaseFunction>::from_reflect(elastic_f64.as_partial()));
  kr::DynamicEnum elastic_f32("Elastic", tuple((1.5f)));
  EXPECT_EQ(kr::FromReflect<EaseFunction>::from_reflect(elastic_f32.as_partial()),
            EaseFunction(ease::Elastic{1.5f}));
  // The second field is itself a dynamic enum, so the conversion has to recurse and resolve Both
  // inside JumpAt.
  kr::DynamicEnum steps("Steps", tuple(std::size_t{3}, unit("Both")));
  EXPECT_EQ(kr::FromReflect<EaseFunction>::from_reflect(steps.as_partial()),
            EaseFunction(ease::Steps{3, JumpAt(jump::Both{})}));
  kr::DynamicEnum bounce = unit("BounceOut");
  EXPECT_EQ(kr::FromReflect<EaseFunction>::from_reflect(bounce.as_partial()),
            EaseFunction(ease::BounceOut{}));
  kr::DynamicStruct not_enum;
  EXPECT_FALSE(kr::FromReflect<EaseFunction>::from_reflect(not_enum.as_partial()));
  EXPECT_FALSE(kr::FromReflect<JumpAt>::from_reflect(not_enum.as_partial()));

  // A name that is no variant converts to nothing.
  const kr::DynamicEnum wobble = unit("Wobble");
  EXPECT_FALSE(kr::FromReflect<EaseFunction>::from_reflect(wobble.as_partial()));
  EXPECT_FALSE(kr::FromReflect<JumpAt>::from_reflect(wobble.as_partial()));
}

TEST(CurveEasing, TryApply) {
  // Starting from a variant without payload forces the apply to switch variants and build the
  // payload from the source.
  EaseFunction value = ease::Linear{};
  kr::DynamicEnum steps("Steps", tuple(std::size_t{3}, unit("Both")));
  ASSERT_TRUE(kr::as_partial_reflect_mut(value).try_apply(steps.as_partial()));
  EXPECT_EQ(value, EaseFunction(ease::Steps{3, JumpAt(jump::Both{})}));

  value = ease::Linear{};
  // Only field 0 is supplied, so the lookup of field 1 fails, and the error names the variant and
  // the path .1.
  kr::DynamicEnum short_steps("Steps", tuple((std::size_t{3})));
  auto failed = kr::as_partial_reflect_mut(value).try_apply(short_steps.as_partial());
  ASSERT_FALSE(failed);
  EXPECT_EQ(error_text(failed), kr::debug_string(kr::ApplyError::missing_enum_field("Steps", ".1")));
  // The new variant is not put in place until its fields have been built, so a failure leaves
  // Linear untouched.
  EXPECT_EQ(value, EaseFunction(ease::Linear{}));

  kr::DynamicEnum wobble = unit("Wobble");
  failed = kr::as_partial_reflect_mut(value).try_apply(wobble.as_partial());
  ASSERT_FALSE(failed);
  EXPECT_EQ(error_text(failed),
            kr::debug_string(kr::ApplyError::unknown_variant("kelvra_math::curve::easing::EaseFunction", "Wobble")));

  kr::DynamicStruct not_enum;
  failed = kr::as_partial_reflect_mut(value).try_apply(not_enum.as_partial());
  ASSERT_FALSE(failed);
  EXPECT_EQ(error_text(failed),
            kr::debug_string(kr::ApplyError::mismatched_kinds(kr::ReflectKind::Struct, kr::ReflectKind::Enum)));
}

TEST(CurveEasing, Registrations) {
  kr::TypeRegistry registry = kr::TypeRegistry::empty();
  registry.register_type<EaseFunction>();
  const kr::TypeRegistration* ease = registry.get(kr::type_id_of<EaseFunction>());
  ASSERT_NE(ease, nullptr);
  EXPECT_TRUE(ease->data<kr::ReflectFromPtr>() != nullptr);
  EXPECT_TRUE(ease->data<kr::ReflectFromReflect>() != nullptr);
  // EaseFunction offers no default value, while JumpAt, checked below, does.
  EXPECT_EQ(ease->data<kr::ReflectDefault>(), nullptr);
  // Only EaseFunction was registered. The count, the float and JumpAt come in as the field types
  // of Steps and Elastic.
  EXPECT_NE(registry.get(kr::type_id_of<std::size_t>()), nullptr);
  EXPECT_NE(registry.get(kr::type_id_of<float>()), nullptr);
  const kr::TypeRegistration* jump = registry.get(kr::type_id_of<JumpAt>());
  ASSERT_NE(jump, nullptr);
  const kr::ReflectDefault* by_default = jump->data<kr::ReflectDefault>();
  ASSERT_NE(by_default, nullptr);
  // The type-erased default is converted back to a JumpAt, so that it can be compared with the
  // default constructor's value.
  EXPECT_EQ(kr::FromReflect<JumpAt>::from_reflect(by_default->create_default().as_partial()), JumpAt());

  kr::TypeRegistry automatic = kr::TypeRegistry::empty();
  automatic.register_derived_types();
  EXPECT_NE(automatic.get(kr::type_id_of<EaseFunction>()), nullptr);
  EXPECT_NE(automatic.get(kr::type_id_of<JumpAt>()), nullptr);
}

}  // namespace kelvra_math::curve_easing_test
