/*
 * Checks AspectRatio along three routes: its constructors, reflection and text. The constructors
 * test the dimensions they are given, while conversion, applying and reading text accept any f32
 * as the ratio. The helper holding() uses the reflection route to get ratios such as NaN that
 * from_dimensions refuses to make. The reflection tests also fix which sources count as equal or
 * convertible, and the text tests fix the wording of the errors.
 */
#include "kelvra_math/aspect_ratio.hpp"
#include "kelvra_math/reflect/aspect_ratio.hpp"
#include "kelvra_math/reflect/float_ord.hpp"

#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/tuple_struct.hpp>
#include <kelvra_reflect/serial/reader.hpp>
#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace kelvra_math::aspect_ratio_test {

using kelvra_reflect::ApplyError;
using kelvra_reflect::as_partial_reflect;
using kelvra_reflect::as_partial_reflect_mut;
using kelvra_reflect::DynamicStruct;
using kelvra_reflect::DynamicTupleStruct;
using kelvra_reflect::FromReflect;
using kelvra_reflect::PartialReflectRef;
using kelvra_reflect::ReflectKind;
using kelvra_reflect::TypePath;

constexpr float INF = std::numeric_limits<float>::infinity();
constexpr float NAN_QUIET = std::numeric_limits<float>::quiet_NaN();

// An AspectRatio holding any float, made the way reflection makes one.
AspectRatio holding(float ratio) {
  // One f32 at index 0 is what the conversion needs, whatever its value, so the optional can be
  // dereferenced without a check.
  DynamicTupleStruct source;
  source.insert(ratio);
  return *FromReflect<AspectRatio>::from_reflect(source);
}

// ---- Constructors ----

TEST(AspectRatio, FromDimensionsTestsZeroThenInfiniteThenNaN) {
  struct Case {
    float width, height;
    std::optional<float> ratio;  // none: `error`
    // Read only when ratio is empty; the rows that succeed leave it value-initialised.
    AspectRatioError error;
  };
  // Rows with two bad operands fix the order of the tests. Zero with NaN or infinity reports Zero,
  // and infinity with NaN reports Infinite, whichever side each is on. Negative dimensions pass:
  // -3 / -6 gives 0.5. Only the inputs are tested, so 3e38 / 1e-3 overflows to infinity and 1e-45
  // / 3e38 underflows to zero, and both succeed.
  const Case cases[] = {
      {1920.0f, 1080.0f, 1920.0f / 1080.0f, {}},
      {-4.0f, 2.0f, -2.0f, {}},
      {-3.0f, -6.0f, 0.5f, {}},
      {3e38f, 1e-3f, INF, {}},  // the quotient is not tested
      {1e-45f, 3e38f, 0.0f, {}},
      {0.0f, 1080.0f, std::nullopt, AspectRatioError::Zero},
      {-0.0f, 5.0f, std::nullopt, AspectRatioError::Zero},
      {5.0f, -0.0f, std::nullopt, AspectRatioError::Zero},
      {0.0f, NAN_QUIET, std::nullopt, AspectRatioError::Zero},
      {INF, 0.0f, std::nullopt, AspectRatioError::Zero},
      {INF, NAN_QUIET, std::nullopt, AspectRatioError::Infinite},
      {NAN_QUIET, -INF, std::nullopt, AspectRatioError::Infinite},
      {5.0f, INF, std::nullopt, AspectRatioError::Infinite},
      {NAN_QUIET, 5.0f, std::nullopt, AspectRatioError::NaN},
      {5.0f, -NAN_QUIET, std::nullopt, AspectRatioError::NaN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " / " + std::to_string(c.height));
    const auto made = AspectRatio::from_dimensions(c.width, c.height);
    if (c.ratio) {
      ASSERT_TRUE(made);
      // Exact equality is right here, since the expected quotients are worked out in float as
      // well.
      EXPECT_EQ(made->value(), *c.ratio);
    } else {
      ASSERT_FALSE(made);
      EXPECT_EQ(made.error(), c.error);
    }
  }
}

TEST(AspectRatio, FromPixelDimensionsFailsOnlyOnZero) {
  EXPECT_EQ(AspectRatio::from_pixel_dimensions(1280, 720)->value(), 1280.0f / 720.0f);
  EXPECT_EQ(AspectRatio::from_pixel_dimensions(0, 720).error(), AspectRatioError::Zero);
  EXPECT_EQ(AspectRatio::from_pixel_dimensions(720, 0).error(), AspectRatioError::Zero);
  // A float has 24 significant bits, so 4294967295 cannot be held exactly and rounds to 4294967296
  // before the division by 1.
  EXPECT_EQ(AspectRatio::from_pixel_dimensions(UINT32_MAX, 1)->value(), 4294967296.0f);
}

TEST(AspectRatio, ErrorDebugTextsAndEquality) {
  EXPECT_EQ(debug_text(AspectRatioError::Zero), "Zero");
  EXPECT_EQ(debug_text(AspectRatioError::Infinite), "Infinite");
  EXPECT_EQ(debug_text(AspectRatioError::NaN), "NaN");

  // Only the quotient is compared, not the dimensions it came from: 4 / 2 and 2 / 1 are both 2,
  // while 2 / 2 is 1.
  EXPECT_EQ(*AspectRatio::from_dimensions(4, 2), *AspectRatio::from_dimensions(2, 1));
  EXPECT_FALSE(*AspectRatio::from_dimensions(4, 2) == *AspectRatio::from_dimensions(2, 2));
  const AspectRatio nan = holding(NAN_QUIET);
  // Equality is that of the float inside, so a ratio holding NaN differs even from itself. Code
  // that searches for a ratio by == will not find such a value.
  EXPECT_FALSE(nan == nan);
}

// ---- Reflection ----

TEST(AspectRatioReflect, PathsKindDebugTextAndNoHash) {
  EXPECT_EQ(TypePath<AspectRatio>::type_path(), "kelvra_math::aspect_ratio::AspectRatio");
  EXPECT_EQ(TypePath<AspectRatio>::short_type_path(), "AspectRatio");
  EXPECT_EQ(TypePath<AspectRatio>::type_ident(), "AspectRatio");
  EXPECT_EQ(TypePath<AspectRatio>::module_path(), "kelvra_math::aspect_ratio");
  EXPECT_EQ(TypePath<AspectRatio>::crate_name(), "kelvra_math");
  const kelvra_reflect::TupleStructInfo* info =
      kelvra_reflect::Typed<AspectRatio>::type_info().as_tuple_struct();
  // The pointer is null for any other kind of type, so the test must stop here before using it.
  ASSERT_NE(info, nullptr);
  ASSERT_EQ(info->field_len(), 1U);
  EXPECT_EQ(info->field_at(0)->type_path(), "f32");

  const AspectRatio ratio = *AspectRatio::from_dimensions(3, 2);
  // The reference views the local ratio rather than a temporary because it is used again in
  // several checks below.
  const PartialReflectRef ref = as_partial_reflect(ratio);
  EXPECT_EQ(ref.reflect_kind(), ReflectKind::TupleStruct);
  EXPECT_EQ(kelvra_reflect::debug_string(ref), "AspectRatio(1.5)");
  EXPECT_EQ(kelvra_reflect::debug_string(as_partial_reflect(holding(-INF))), "AspectRatio(-inf)");
  EXPECT_FALSE(ref.reflect_hash().has_value());
  EXPECT_EQ(*kelvra_reflect::as_tuple_struct(ref)->field(0)->try_as_reflect()->downcast_ref<float>(), 1.5f);
}

TEST(AspectRatioReflect, EqualOnlyToAConcreteRatioByFloatEquality) {
  const AspectRatio ratio = *AspectRatio::from_dimensions(3, 2);
  const AspectRatio same = *AspectRatio::from_dimensions(6, 4);
  const AspectRatio nan = holding(NAN_QUIET);
  // The same number, 1.5, in another tuple struct of one f32. It convinces from_reflect further
  // down, but not the comparison.
  const FloatOrd float_ord(1.5f);
  EXPECT_EQ(as_partial_reflect(ratio).reflect_partial_eq(as_partial_reflect(same)),
            std::optional<bool>(true));
  EXPECT_EQ(as_partial_reflect(nan).reflect_partial_eq(as_partial_reflect(nan)), std::optional<bool>(false));
  EXPECT_EQ(as_partial_reflect(ratio).reflect_partial_eq(as_partial_reflect(float_ord)),
            std::optional<bool>(false));
  // A dynamic copy of the ratio is not equal to it either: the other side must be a concrete
  // AspectRatio. The temporary copy lives until the end of this statement, so the reference to it
  // stays valid.
  EXPECT_EQ(as_partial_reflect(ratio).reflect_partial_eq(as_partial_reflect(ratio).to_dynamic().as_ref()),
            std::optional<bool>(false));
}

TEST(AspectRatioReflect, FromReflectTakesAnyF32Unchecked) {
  for (const float ratio : {0.0f, -0.0f, INF, -2.0f}) {
    DynamicTupleStruct source;
    source.insert(ratio);
    const std::optional<AspectRatio> made = FromReflect<AspectRatio>::from_reflect(source);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->value(), ratio);
    // Since -0.0 == 0.0, the check above cannot tell them apart; the sign bit shows that the value
    // was carried over unchanged.
    EXPECT_EQ(std::signbit(made->value()), std::signbit(ratio));
  }
  EXPECT_TRUE(std::isnan(holding(NAN_QUIET).value()));

  DynamicTupleStruct wide;
  // The literal is a double. The field must be exactly an f32, and no narrowing is attempted even
  // though 2.0 would fit.
  wide.insert(2.0);
  DynamicTupleStruct empty;
  DynamicStruct named;
  // A field named "0" in a struct does not stand in for index 0 of a tuple struct; the kind of the
  // source counts.
  named.insert("0", 2.0f);
  const FloatOrd float_ord(2.0f);
  for (PartialReflectRef source : {wide.as_partial(), empty.as_partial(), named.as_partial()}) {
    EXPECT_FALSE(FromReflect<AspectRatio>::from_reflect(source));
  }
  // Another tuple struct of one f32 converts, whatever its type.
  EXPECT_EQ(FromReflect<AspectRatio>::from_reflect(as_partial_reflect(float_ord))->value(), 2.0f);
}

TEST(AspectRatioReflect, ApplyTakesFieldZeroOrFails) {
  AspectRatio ratio = *AspectRatio::from_dimensions(1, 1);
  DynamicTupleStruct two;
  // Only index 0 is taken. The extra string is neither applied nor reported, and the zero gets in
  // although from_dimensions would refuse a zero dimension.
  two.insert(0.0f);
  two.insert(std::string("ignored"));
  ASSERT_TRUE(as_partial_reflect_mut(ratio).try_apply(two));
  EXPECT_EQ(ratio.value(), 0.0f);  // not checked

  // The struct has no fields at all, so the error can come only from its kind.
  DynamicStruct named;
  auto kinds = as_partial_reflect_mut(ratio).try_apply(named);
  ASSERT_FALSE(kinds);
  const auto* mismatch = std::get_if<ApplyError::MismatchedKinds>(&kinds.error().value);
  ASSERT_NE(mismatch, nullptr);
  EXPECT_EQ(mismatch->from_kind, ReflectKind::Struct);
  EXPECT_EQ(mismatch->to_kind, ReflectKind::TupleStruct);

  DynamicTupleStruct text;
  // The kinds agree this time, so the failure moves down to the field. The string "2" is not
  // parsed as a number; the error names both types.
  text.insert(std::string("2"));
  auto types = as_partial_reflect_mut(ratio).try_apply(text);
  ASSERT_FALSE(types);
  const auto* type_mismatch = std::get_if<ApplyError::MismatchedTypes>(&types.error().value);
  ASSERT_NE(type_mismatch, nullptr);
  EXPECT_EQ(type_mismatch->from_type, "std::String");
  EXPECT_EQ(type_mismatch->to_type, "f32");
}

TEST(AspectRatioReflect, RegistrationCloneAndStartUpNode) {
  kelvra_reflect::TypeRegistry registry = kelvra_reflect::TypeRegistry::empty();
  registry.register_type<AspectRatio>();
  const kelvra_reflect::TypeRegistration* registration = registry.get<AspectRatio>();
  ASSERT_NE(registration, nullptr);
  EXPECT_EQ(registration->len(), 2U);
  EXPECT_TRUE(registration->contains<kelvra_reflect::ReflectFromPtr>());
  EXPECT_TRUE(registration->contains<kelvra_reflect::ReflectFromReflect>());
  // The field type comes along with AspectRatio, as this registry was empty before.
  EXPECT_TRUE(registry.contains<float>());

  DynamicTupleStruct source;
  source.insert(2.0f);
  // The same conversion reached through the registered type data, as code that knows the type only
  // at run time would do it. The result is boxed, hence the downcast.
  auto boxed = registration->data<kelvra_reflect::ReflectFromReflect>()->from_reflect(source);
  ASSERT_TRUE(boxed);
  EXPECT_EQ(boxed->as_ref().downcast_ref<AspectRatio>()->value(), 2.0f);

  // The source ratio is a temporary that is gone after this line, so the clone must own its value.
  auto clone = as_partial_reflect(*AspectRatio::from_dimensions(3, 2)).reflect_clone();
  ASSERT_TRUE(clone);
  EXPECT_EQ(clone->as_ref().downcast_ref<AspectRatio>()->value(), 1.5f);

  kelvra_reflect::TypeRegistry started;
  started.register_derived_types();
  // Found by its path text alone, without this test registering the type by name.
  EXPECT_NE(started.get_with_type_path("kelvra_math::aspect_ratio::AspectRatio"), nullptr);
}

TEST(AspectRatioText, ReadsAsAOneFieldTupleStructUnchecked) {
  kelvra_reflect::TypeRegistry registry;
  registry.register_derived_types();
  // Taken after the registering is done, and used together with the registry by every read below.
  const kelvra_reflect::TypeRegistration& registration = *registry.get<AspectRatio>();
  struct Case {
    std::string text;
    std::optional<float> ratio;  // none: an error containing `error`
    std::string error;
  };
  // The type name may be left out, but a wrong one is refused, as is a second field. In the last
  // row the first bracket opens the tuple struct and the second stands where the f32 belongs, so
  // the read must fail there instead of descending through 50,000 levels.
  const std::vector<Case> cases = {
      {"AspectRatio(1.5)", 1.5f, ""},
      {"(0.0)", 0.0f, ""},
      {"AspectRatio(-inf)", -INF, ""},
      {"AspectRatio(1.5, 2.0)", std::nullopt, "expected `)`"},
      {"FloatOrd(1.5)", std::nullopt, "Expected struct `AspectRatio` but found `FloatOrd`"},
      {"AspectRatio(\"wide\")", std::nullopt, "expected f32"},
      {"AspectRatio(", std::nullopt, "unexpected end of text"},
      {"(width: 16, height: 9)", std::nullopt, "expected f32"},
      {std::string(50000, '(') + std::string(50000, ')'), std::nullopt, "expected f32"},
  };
  for (const Case& c : cases) {
    // Cut to 40 characters so that the nested row, 100,000 characters long, does not flood a
    // failure message.
    SCOPED_TRACE(c.text.substr(0, 40));
    auto read = kelvra_reflect::read_reflect_text(c.text, registration, registry);
    if (c.ratio) {
      ASSERT_TRUE(read) << read.error().to_string();
      const AspectRatio* value = read->as_ref().try_as_reflect()->downcast_ref<AspectRatio>();
      ASSERT_NE(value, nullptr);
      EXPECT_EQ(value->value(), *c.ratio);
    } else {
      ASSERT_FALSE(read);
      // Looks for a part of the message only, so details such as a position may surround it.
      EXPECT_NE(read.error().to_string().find(c.error), std::string::npos) << read.error().to_string();
    }
  }
  // Kept out of the table because its comparison by == could never succeed for NaN.
  auto nan = kelvra_reflect::read_reflect_text("AspectRatio(NaN)", registration, registry);
  ASSERT_TRUE(nan);
  EXPECT_TRUE(std::isnan(nan->as_ref().try_as_reflect()->downcast_ref<AspectRatio>()->value()));
}

}  // namespace kelvra_math::aspect_ratio_test
