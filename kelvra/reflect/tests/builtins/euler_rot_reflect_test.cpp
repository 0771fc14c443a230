/*
 * Checks the reflection of vecmath::EulerRot, an enum of 24 unit variants. The NAMES table fixes
 * both the names and their order, and the first test casts its indices to enumerators. Later tests
 * send dynamic enums, concrete orders and unrelated values through apply, conversion, equality and
 * set, and show that a variant is chosen by name while an index carried by the source is ignored.
 * Failures are compared as debug text.
 */
#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/builtins/euler_rot.hpp>
#include <kelvra_reflect/reflect.hpp>
#include <kelvra_reflect/kinds/tuple.hpp>

#include <platform/testing/panic_text.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace euler_rot_reflect_test {

using namespace kelvra_reflect;
using vecmath::EulerRot;

// The position in this list must equal the enumerator's value. The first twelve names return in
// the same order with the suffix Ex, so a name at index i has its Ex form at i + 12: ZXY is 1 and
// ZXYEx is 13. The last index is 23.
const std::vector<std::string_view> NAMES{"ZYX",   "ZXY",   "YXZ",   "YZX",   "XYZ",   "XZY",
                                          "ZYZ",   "ZXZ",   "YXY",   "YZY",   "XYX",   "XZX",
                                          "ZYXEx", "ZXYEx", "YXZEx", "YZXEx", "XYZEx", "XZYEx",
                                          "ZYZEx", "ZXZEx", "YXYEx", "YZYEx", "XYXEx", "XZXEx"};

// Builds a source that carries a variant name and a default payload. The name is not checked here,
// so tests can also pass unknown ones.
DynamicEnum named(std::string_view name) { return DynamicEnum(name, DynamicVariant()); }

// Turns success into "ok", so one string column can describe both accepted and refused applies.
std::string error_text(const ApplyResult& r) { return r ? "ok" : debug_string(r.error()); }

TEST(EulerRotReflect, VariantsByIndexAndName) {
  const EnumInfo* info = type_info<EulerRot>().as_enum();
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->variant_names(), NAMES);
  for (usize i = 0; i < NAMES.size(); ++i) {
    SCOPED_TRACE(NAMES[i]);
    // Relies on the enumerators being numbered from 0 without gaps, in the order of NAMES.
    const EulerRot order = static_cast<EulerRot>(i);
    EnumRef e = *as_enum(as_partial_reflect(order));
    EXPECT_EQ(e.variant_name(), NAMES[i]);
    EXPECT_EQ(e.variant_index(), i);
    EXPECT_EQ(e.variant_type(), VariantShape::Unit);
    EXPECT_EQ(e.variant_path(), "vecmath::EulerRot::" + std::string(NAMES[i]));
    EXPECT_EQ(debug_string(e.as_partial()), NAMES[i]);
    EXPECT_EQ(info->index_of(NAMES[i]), std::optional<usize>(i));
    ASSERT_NE(info->variant_at(i)->as_unit(), nullptr);
    EXPECT_EQ(info->variant_at(i)->name(), NAMES[i]);
    // Every order becomes itself when applied by name, whatever it was before.
    EulerRot target = i == 0 ? EulerRot::XZXEx : EulerRot::ZYX;
    // The starting value differs from the wanted one in every round: index 0 is ZYX itself, so
    // that round starts from XZXEx. An apply that did nothing would therefore fail the next check.
    EXPECT_TRUE(as_partial_reflect_mut(target).try_apply(named(NAMES[i]).as_partial()));
    EXPECT_EQ(target, order);
  }
}

// A unit variant has no fields, so lookups by position and by name, as well as iteration, must
// come back empty instead of failing. The last enumerator is used, which also pins the highest
// index at 23.
TEST(EulerRotReflect, PathsKindAndFields) {
  using P = TypePath<EulerRot>;
  EXPECT_EQ(P::type_path(), "vecmath::EulerRot");
  EXPECT_EQ(P::short_type_path(), "EulerRot");
  EXPECT_EQ(P::type_ident(), OptionalText("EulerRot"));
  EXPECT_EQ(P::crate_name(), OptionalText("vecmath"));
  EXPECT_EQ(P::module_path(), OptionalText("vecmath"));

  const EulerRot order = EulerRot::XZXEx;
  PartialReflectRef value = as_partial_reflect(order);
  EXPECT_EQ(value.type_path(), "vecmath::EulerRot");
  EXPECT_EQ(value.crate_name(), OptionalText("vecmath"));
  EXPECT_EQ(value.reflect_kind(), ReflectKind::Enum);
  EXPECT_FALSE(value.is_dynamic());
  EXPECT_EQ(value.get_represented_type_info(), &type_info<EulerRot>());
  EnumRef e = *as_enum(value);
  EXPECT_EQ(e.variant_index(), 23u);
  EXPECT_EQ(e.field_len(), 0u);
  EXPECT_FALSE(e.field_at(0).has_value());
  EXPECT_FALSE(e.field("x").has_value());
  EXPECT_FALSE(e.index_of("x").has_value());
  EXPECT_FALSE(e.name_at(0).has_value());
  EXPECT_FALSE(e.iter_fields().next().has_value());
  EXPECT_TRUE(e.is_variant(VariantShape::Unit));
  EXPECT_FALSE(e.is_variant(VariantShape::Tuple));
  EXPECT_FALSE(e.is_variant(VariantShape::Struct));
  EXPECT_EQ(e.get_represented_enum_info(), type_info<EulerRot>().as_enum());
}

TEST(EulerRotReflect, ApplyChoosesTheVariantByNameAlone) {
  // The source is a function, so its box is made inside the loop when the row is run. On a refused
  // apply, after repeats before, because the target must stay unchanged.
  struct Case {
    std::string name;
    EulerRot before;
    std::function<PartialReflectBox()> source;
    std::string error;
    EulerRot after;
  };
  // Makes a dynamic enum whose index and name can disagree. The row using it pairs index 3, which
  // is YZX, with the name YZY, which is index 9, and expects YZY.
  auto with_index = [](std::string_view name, usize index) {
    DynamicEnum e;
    e.set_variant_with_index(index, name, DynamicVariant());
    return std::move(e).into_box();
  };
  const std::string unknown_xyz =
      "UnknownVariant { enum_name: \"vecmath::EulerRot\", variant_name: \"xyz\" }";
  // Names must match exactly, so xyz and ZYXE are refused as unknown variants. Values that are not
  // enums fail earlier with a kind mismatch: u8 4 is refused although 4 is the index of XYZ.
  const std::vector<Case> cases{
      {"another name", EulerRot::ZYX, [] { return named("XYZ").into_box(); }, "ok", EulerRot::XYZ},
      {"an extrinsic name", EulerRot::ZYX, [] { return named("ZYXEx").into_box(); }, "ok", EulerRot::ZYXEx},
      {"the index is not consulted", EulerRot::ZYX, [&] { return with_index("YZY", 3); }, "ok",
       EulerRot::YZY},
      {"names are case-sensitive", EulerRot::ZYX, [] { return named("xyz").into_box(); }, unknown_xyz,
       EulerRot::ZYX},
      {"no prefix match", EulerRot::ZYX, [] { return named("ZYXE").into_box(); },
       "UnknownVariant { enum_name: \"vecmath::EulerRot\", variant_name: \"ZYXE\" }", EulerRot::ZYX},
      {"the same name with a payload changes nothing", EulerRot::XYZ,
       [] {
         // The payload is a one-field tuple, although XYZ takes none. The target is already XYZ,
         // so the apply succeeds and the payload is ignored.
         DynamicTuple payload;
         payload.insert(1.0f);
         return DynamicEnum("XYZ", DynamicVariant(std::move(payload))).into_box();
       },
       "ok", EulerRot::XYZ},
      {"a concrete order", EulerRot::YXZ, [] { return partial_reflect_box(EulerRot::XZXEx); }, "ok",
       EulerRot::XZXEx},
      {"a struct is not an enum", EulerRot::YXZ, [] { return DynamicStruct().into_box(); },
       "MismatchedKinds { from_kind: Struct, to_kind: Enum }", EulerRot::YXZ},
      {"a number is not an enum", EulerRot::YXZ, [] { return partial_reflect_box(u8{4}); },
       "MismatchedKinds { from_kind: Opaque, to_kind: Enum }", EulerRot::YXZ},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EulerRot order = c.before;
    // Held in a local because as_ref only refers to the box, which must stay alive during the
    // apply.
    PartialReflectBox source = c.source();
    EXPECT_EQ(error_text(as_partial_reflect_mut(order).try_apply(source.as_ref())), c.error);
    EXPECT_EQ(order, c.after);
  }
}

TEST(EulerRotReflect, UnknownVariantTextsAndStops) {
  EulerRot order = EulerRot::ZYX;
  ApplyResult r = as_partial_reflect_mut(order).try_apply(named("xyz").as_partial());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "variant with name `xyz` does not exist on enum `vecmath::EulerRot`");

  // apply stops the program where try_apply returns the error.
  const std::string stop =
      platform::testing::panic_text([&] { as_partial_reflect_mut(order).apply(named("xyz").as_partial()); });
  // Only the end of the stop message is compared, so the text before the error's debug form is
  // left open.
  const std::string suffix = ": " + debug_string(r.error());
  // Without this guard the unsigned subtraction below would wrap for a short message and substr
  // would throw.
  ASSERT_GE(stop.size(), suffix.size());
  EXPECT_EQ(stop.substr(stop.size() - suffix.size()), suffix);
  EXPECT_EQ(order, EulerRot::ZYX);

  // Converting an unknown name is a broken invariant of the caller.
  EXPECT_FALSE(FromReflect<EulerRot>::from_reflect(named("Yzy").as_partial()).has_value());
}

// Conversion follows the same rule as apply: index 0 is ZYX, but the name YZYEx decides. A struct
// or a number gives an empty result.
TEST(EulerRotReflect, FromReflectByName) {
  DynamicEnum e;
  e.set_variant_with_index(0, "YZYEx", DynamicVariant());
  EXPECT_EQ(FromReflect<EulerRot>::from_reflect(e.as_partial()), EulerRot::YZYEx);
  EXPECT_EQ(FromReflect<EulerRot>::from_reflect(as_partial_reflect(EulerRot::XZX)), EulerRot::XZX);
  EXPECT_FALSE(FromReflect<EulerRot>::from_reflect(DynamicStruct().as_partial()).has_value());
  EXPECT_FALSE(FromReflect<EulerRot>::from_reflect(as_partial_reflect(u8{2})).has_value());
}

TEST(EulerRotReflect, EqualityAndHash) {
  auto eq = [](EulerRot a, PartialReflectRef b) { return as_partial_reflect(a).reflect_partial_eq(b); };
  EXPECT_EQ(eq(EulerRot::XYZ, as_partial_reflect(EulerRot::XYZ)), std::optional<bool>(true));
  EXPECT_EQ(eq(EulerRot::XYZ, as_partial_reflect(EulerRot::XZY)), std::optional<bool>(false));
  // Equality needs the concrete type, so a dynamic enum naming the same variant is unequal,
  // although applying it would give XYZ.
  EXPECT_EQ(eq(EulerRot::XYZ, named("XYZ").as_partial()), std::optional<bool>(false));
  // ZYX has index 0, yet the number 0 does not equal it.
  EXPECT_EQ(eq(EulerRot::ZYX, as_partial_reflect(u8{0})), std::optional<bool>(false));

  auto hash = [](EulerRot a) { return as_partial_reflect(a).reflect_hash(); };
  // Two empty optionals compare equal, so without this check the next line would pass even if
  // there were no hash.
  ASSERT_TRUE(hash(EulerRot::XYZ).has_value());
  EXPECT_EQ(hash(EulerRot::XYZ), hash(EulerRot::XYZ));
  EXPECT_NE(hash(EulerRot::XYZ), hash(EulerRot::XYZEx));
}

// Contrasts the ways of copying: to_dynamic gives a dynamic enum that keeps name, index and
// represented type, while reflect_clone gives a concrete EulerRot.
TEST(EulerRotReflect, CopiesDefaultAndSet) {
  PartialReflectBox dynamic = as_partial_reflect(EulerRot::ZXYEx).to_dynamic();
  EXPECT_TRUE(dynamic.as_ref().is_dynamic());
  EnumRef e = *as_enum(dynamic.as_ref());
  EXPECT_EQ(e.variant_name(), "ZXYEx");
  EXPECT_EQ(e.variant_index(), 13u);
  EXPECT_EQ(e.variant_type(), VariantShape::Unit);
  EXPECT_EQ(dynamic.as_ref().get_represented_type_info(), &type_info<EulerRot>());

  auto clone = as_partial_reflect(EulerRot::YZX).reflect_clone();
  ASSERT_TRUE(clone.has_value());
  EXPECT_EQ(*clone->as_ref().downcast_ref<EulerRot>(), EulerRot::YZX);

  // The default is YXZ, at index 2, and not the first enumerator, so value-initialising the enum
  // would give the wrong order.
  ReflectBox made = vecmath_reflect::euler_rot_default();
  ASSERT_NE(made.as_ref().downcast_ref<EulerRot>(), nullptr);
  EXPECT_EQ(*made.as_ref().downcast_ref<EulerRot>(), EulerRot::YXZ);

  EulerRot order = EulerRot::ZYX;
  // The number 4 is the index of XYZ, but set accepts only a boxed EulerRot and leaves the target
  // alone.
  auto refused = as_reflect_mut(order).set(reflect_box(u8{4}));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(order, EulerRot::ZYX);
  EXPECT_TRUE(as_reflect_mut(order).set(reflect_box(EulerRot::XYX)).has_value());
  EXPECT_EQ(order, EulerRot::XYX);
}

}  // namespace euler_rot_reflect_test
