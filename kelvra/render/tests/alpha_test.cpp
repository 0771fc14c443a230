/*
 * Checks how AlphaMode behaves when it is reached through reflection instead of through its own
 * type. Most inputs are dynamic enums built by one helper, which can leave out the field, give it
 * the wrong type or add a stray one. These go into from_reflect, which answers with a value or
 * nothing, and into try_apply, which changes a value in place or reports a typed error. The
 * remaining tests cover the variant table, equality and hashing, and what registering the type
 * adds to a registry. Each test builds its own values, so the order of the tests doesn't matter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/enums.hpp>
#include <kelvra_reflect/kinds/tuple.hpp>
#include <kelvra_reflect/testing/checks.hpp>
#include <kelvra_reflect/type/automatic.hpp>
#include <kelvra_reflect/type/type_registry.hpp>
#include <platform/testing/panic_text.hpp>

#include "kelvra_render/alpha_reflect.hpp"

namespace kelvra_render::alpha::alpha_test {

using kelvra_reflect::ApplyError;
using kelvra_reflect::as_partial_reflect;
using kelvra_reflect::as_partial_reflect_mut;
using kelvra_reflect::DynamicEnum;
using kelvra_reflect::DynamicTuple;
using kelvra_reflect::FromReflect;
using kelvra_reflect::checks::debug_of;
using kelvra_reflect::checks::error_as;

// A dynamic enum named `name` with the given tuple fields (none: a tuple variant without fields).
DynamicEnum dynamic(std::string_view name,
                    std::optional<kelvra_reflect::PartialReflectBox> field = std::nullopt,
                    bool stray = false) {
  // The variant is tuple-shaped whatever the name says, even for names that are unit variants of
  // AlphaMode. The equality test relies on that difference in shape.
  DynamicTuple tuple;
  if (field) tuple.insert_boxed(std::move(*field));
  // The stray value lands after the field if there is one, else at index 0. So dynamic("Blend",
  // std::nullopt, true) is Blend(7), a unit name carrying one u32.
  if (stray) tuple.insert_boxed(kelvra_reflect::partial_reflect_box(7U));
  return DynamicEnum(name, kelvra_reflect::DynamicVariant(std::move(tuple)));
}

TEST(AlphaMode, TheSevenVariantsInOrderWithTheirPathsAndDefault) {
  EXPECT_EQ(AlphaMode{}, AlphaMode(AlphaMode::Opaque{}));
  const kelvra_reflect::TypeInfo& info = kelvra_reflect::Typed<AlphaMode>::type_info();
  const kelvra_reflect::EnumInfo* enum_info = info.as_enum();
  ASSERT_NE(enum_info, nullptr);
  // The position in this list is the variant index that both loops below compare with, so names
  // and values must stay in the same order.
  const char* const names[] = {"Opaque",          "Mask", "Blend",   "Premultiplied",
                               "AlphaToCoverage", "Add",  "Multiply"};
  // A fatal check, because the loop below reads seven variants by index and would follow a bad
  // pointer if there were fewer.
  ASSERT_EQ(enum_info->variant_len(), 7U);
  for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(enum_info->variant_at(i)->name(), names[i]);
  EXPECT_NE(enum_info->variant_at(1)->as_tuple(), nullptr);
  EXPECT_NE(enum_info->variant_at(0)->as_unit(), nullptr);
  const AlphaMode values[] = {AlphaMode::Opaque{},        AlphaMode::mask(0.5F),        AlphaMode::Blend{},
                              AlphaMode::Premultiplied{}, AlphaMode::AlphaToCoverage{}, AlphaMode::Add{},
                              AlphaMode::Multiply{}};
  for (std::size_t i = 0; i < 7; ++i) {
    const std::optional<kelvra_reflect::EnumRef> reflected =
        kelvra_reflect::as_enum(as_partial_reflect(values[i]));
    ASSERT_TRUE(reflected.has_value());
    EXPECT_EQ(reflected->variant_index(), i);
    EXPECT_EQ(reflected->variant_name(), names[i]);
    // Mask at index 1 is the one variant with a field, its cut-off.
    EXPECT_EQ(reflected->field_len(), i == 1 ? 1U : 0U);
  }

  // The reflected view refers to the value: the value lives for as long as the view is used.
  const AlphaMode opaque{};
  const auto path = as_partial_reflect(opaque);
  EXPECT_EQ(path.type_path(), "kelvra_render::alpha::AlphaMode");
  EXPECT_EQ(path.short_type_path(), "AlphaMode");
  EXPECT_EQ(path.type_ident(), kelvra_reflect::OptionalText("AlphaMode"));
  EXPECT_EQ(path.crate_name(), kelvra_reflect::OptionalText("kelvra_render"));
  EXPECT_EQ(path.module_path(), kelvra_reflect::OptionalText("kelvra_render::alpha"));

  EXPECT_EQ(debug_of(as_partial_reflect(AlphaMode(AlphaMode::Blend{}))), "Blend");
  // 0.5 has an exact binary form, so the printed text needs no rounding.
  EXPECT_EQ(debug_of(as_partial_reflect(AlphaMode::mask(0.5F))), "Mask(0.5)");
}

TEST(AlphaMode, FromReflectPicksTheVariantByName) {
  EXPECT_EQ(FromReflect<AlphaMode>::from_reflect(dynamic("Mask", kelvra_reflect::partial_reflect_box(0.25F))),
            AlphaMode::mask(0.25F));
  EXPECT_EQ(FromReflect<AlphaMode>::from_reflect(dynamic("Mask")), std::nullopt) << "Mask needs its cut-off";
  // The u32 1 is not converted to a float: a cut-off of another type makes the whole conversion
  // fail.
  EXPECT_EQ(FromReflect<AlphaMode>::from_reflect(dynamic("Mask", kelvra_reflect::partial_reflect_box(1U))),
            std::nullopt);
  EXPECT_EQ(FromReflect<AlphaMode>::from_reflect(dynamic("Blend", std::nullopt, true)),
            AlphaMode(AlphaMode::Blend{}))
      << "a unit name ignores stray fields";
  // A concrete AlphaMode is accepted as a source too, not just a dynamic enum.
  EXPECT_EQ(FromReflect<AlphaMode>::from_reflect(as_partial_reflect(AlphaMode(AlphaMode::Add{}))),
            AlphaMode(AlphaMode::Add{}));
  // A struct is the wrong kind, so the conversion ends before any variant name is looked up.
  EXPECT_EQ(FromReflect<AlphaMode>::from_reflect(kelvra_reflect::DynamicStruct().as_partial()), std::nullopt);
  EXPECT_FALSE(FromReflect<AlphaMode>::from_reflect(dynamic("Transparent")).has_value());

  // The dynamic copy names the variant and holds a copy of the cut-off.
  const kelvra_reflect::PartialReflectBox copy = as_partial_reflect(AlphaMode::mask(0.75F)).to_dynamic();
  EXPECT_EQ(FromReflect<AlphaMode>::from_reflect(copy.as_ref()), AlphaMode::mask(0.75F));
  // The pointers are compared, so the dynamic copy must refer to the very same TypeInfo object and
  // not to an equal one.
  EXPECT_EQ(copy.as_ref().get_represented_type_info(), &kelvra_reflect::Typed<AlphaMode>::type_info());
}

TEST(AlphaMode, TryApplySwitchesOrPatchesAndKeepsTheValueOnError) {
  AlphaMode mask = AlphaMode::mask(0.5F);
  // Same variant on both sides: the cut-off is patched from 0.5 to 0.3.
  ASSERT_TRUE(
      as_partial_reflect_mut(mask).try_apply(dynamic("Mask", kelvra_reflect::partial_reflect_box(0.3F))));
  EXPECT_EQ(mask, AlphaMode::mask(0.3F));

  AlphaMode opaque;
  // Different variants: Opaque has no field to patch, so a whole new Mask is built from the
  // dynamic value.
  ASSERT_TRUE(
      as_partial_reflect_mut(opaque).try_apply(dynamic("Mask", kelvra_reflect::partial_reflect_box(0.3F))));
  EXPECT_EQ(opaque, AlphaMode::mask(0.3F));

  AlphaMode kept;
  // The same value goes through four failing calls. It is compared with the default after the
  // calls, so an error that left it half switched to Mask would show up.
  const auto missing =
      error_as<ApplyError::MissingEnumField>(as_partial_reflect_mut(kept).try_apply(dynamic("Mask")));
  EXPECT_EQ(missing.variant_name, "Mask");
  // A tuple field is named by its position with a leading dot.
  EXPECT_EQ(missing.field_name, ".0");
  EXPECT_EQ(kept, AlphaMode{});
  // Switching to Mask has to build a float from the u32 3, and the error names both types.
  const auto mismatched = error_as<ApplyError::MismatchedTypes>(
      as_partial_reflect_mut(kept).try_apply(dynamic("Mask", kelvra_reflect::partial_reflect_box(3U))));
  EXPECT_EQ(mismatched.from_type, "u32");
  EXPECT_EQ(mismatched.to_type, "f32");
  EXPECT_EQ(kept, AlphaMode{});
  const auto unknown =
      error_as<ApplyError::UnknownVariant>(as_partial_reflect_mut(kept).try_apply(dynamic("Transparent")));
  EXPECT_EQ(unknown.enum_name, "kelvra_render::alpha::AlphaMode");
  EXPECT_EQ(unknown.variant_name, "Transparent");
  // The kinds differ, so the error reports Struct against Enum and no variant is involved.
  const auto kinds = error_as<ApplyError::MismatchedKinds>(
      as_partial_reflect_mut(kept).try_apply(kelvra_reflect::DynamicStruct().as_partial()));
  EXPECT_EQ(kinds.from_kind, kelvra_reflect::ReflectKind::Struct);
  EXPECT_EQ(kinds.to_kind, kelvra_reflect::ReflectKind::Enum);
  EXPECT_EQ(kept, AlphaMode{});

  // The same variant with a cut-off that is no f32: the f32's own error, the value unchanged.
  AlphaMode patched = AlphaMode::mask(0.5F);
  EXPECT_FALSE(
      as_partial_reflect_mut(patched).try_apply(dynamic("Mask", kelvra_reflect::partial_reflect_box(3U))));
  EXPECT_EQ(patched, AlphaMode::mask(0.5F));
  // Unit names switch; `set` takes only an AlphaMode.
  ASSERT_TRUE(as_partial_reflect_mut(patched).try_apply(dynamic("Multiply")));
  EXPECT_EQ(patched, AlphaMode(AlphaMode::Multiply{}));
  // set replaces the whole value and wants the exact type. A boxed float is refused, although the
  // same float would do as a cut-off inside a dynamic Mask.
  auto refused = as_partial_reflect_mut(patched).try_as_reflect_mut()->set(kelvra_reflect::reflect_box(1.0F));
  EXPECT_FALSE(refused.has_value());
  ASSERT_TRUE(as_partial_reflect_mut(patched).try_as_reflect_mut()->set(
      kelvra_reflect::reflect_box(AlphaMode::mask(0.1F))));
  EXPECT_EQ(patched, AlphaMode::mask(0.1F));
}

TEST(AlphaMode, EqualityAndHash) {
  // The result is optional: an empty one means the comparison gave no answer, which is different
  // from false.
  const auto eq = [](const AlphaMode& a, const AlphaMode& b) {
    return as_partial_reflect(a).reflect_partial_eq(as_partial_reflect(b));
  };
  EXPECT_EQ(eq(AlphaMode::mask(0.5F), AlphaMode::mask(0.5F)), std::optional(true));
  EXPECT_EQ(eq(AlphaMode::mask(0.5F), AlphaMode::mask(0.6F)), std::optional(false));
  EXPECT_EQ(eq(AlphaMode::mask(0.5F), AlphaMode(AlphaMode::Blend{})), std::optional(false));
  EXPECT_EQ(eq(AlphaMode(AlphaMode::Blend{}), AlphaMode(AlphaMode::Blend{})), std::optional(true));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // NaN is unequal to itself, so the check rules out true and accepts either false or no answer.
  EXPECT_NE(eq(AlphaMode::mask(nan), AlphaMode::mask(nan)), std::optional(true));
  EXPECT_EQ(as_partial_reflect(AlphaMode(AlphaMode::Blend{})).reflect_partial_eq(dynamic("Blend")),
            std::optional(false))
      << "a tuple-shaped Blend is another variant kind";

  // Two separate Blend values must hash alike and differ from Add, so the hash depends on the
  // variant.
  const auto blend = as_partial_reflect(AlphaMode(AlphaMode::Blend{})).reflect_hash();
  ASSERT_TRUE(blend.has_value());
  EXPECT_EQ(blend, as_partial_reflect(AlphaMode(AlphaMode::Blend{})).reflect_hash());
  EXPECT_NE(blend, as_partial_reflect(AlphaMode(AlphaMode::Add{})).reflect_hash());
  // A Mask holds a float and gives no hash, so callers can't count on one for each AlphaMode.
  EXPECT_FALSE(as_partial_reflect(AlphaMode::mask(0.5F)).reflect_hash().has_value());
}

TEST(AlphaMode, RegistrationCarriesItsTypeDataInOrderAndTheFloat) {
  // Starting empty matters for the f32 check below: a registry with built-in types would pass it
  // even if AlphaMode didn't register its field type.
  kelvra_reflect::TypeRegistry registry = kelvra_reflect::TypeRegistry::empty();
  registry.register_type<AlphaMode>();
  // Registering twice must leave one usable registration behind.
  registry.register_type<AlphaMode>();
  const kelvra_reflect::TypeRegistration* registration =
      registry.get_with_type_path("kelvra_render::alpha::AlphaMode");
  ASSERT_NE(registration, nullptr);
  EXPECT_TRUE(registration->contains<kelvra_reflect::ReflectFromPtr>());
  EXPECT_TRUE(registration->contains<kelvra_reflect::ReflectFromReflect>());
  const auto* make_default = registration->data<kelvra_reflect::ReflectDefault>();
  ASSERT_NE(make_default, nullptr);
  const kelvra_reflect::ReflectBox made = make_default->create_default();
  // The default made through type data has to match AlphaMode{}, which the first test fixes as
  // Opaque.
  EXPECT_EQ(FromReflect<AlphaMode>::from_reflect(made.as_partial()), AlphaMode{});
  EXPECT_NE(registry.get_with_type_path("f32"), nullptr);

  // AlphaMode is not named to this registry, so finding it shows that it is among the derived
  // types collected automatically.
  kelvra_reflect::TypeRegistry automatic = kelvra_reflect::TypeRegistry::empty();
  automatic.register_derived_types();
  EXPECT_NE(automatic.get_with_type_path("kelvra_render::alpha::AlphaMode"), nullptr);
}

}  // namespace kelvra_render::alpha::alpha_test
