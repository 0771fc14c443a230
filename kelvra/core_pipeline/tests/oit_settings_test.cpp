/*
 * Checks how the settings struct behaves through reflection: what its registration holds, and how
 * values are built, patched, compared and cloned from type-erased data. The first test starts from
 * an empty registry and looks the type up by path, while the second needs no registry and works on
 * dynamic values. Between them they pin a difference: building from a dynamic struct falls back to
 * defaults for unusable fields, whereas applying one reports an error.
 */
#include "kelvra_core_pipeline/oit/settings.hpp"
#include "kelvra_core_pipeline/oit/settings_reflect.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/list.hpp>
#include <kelvra_reflect/testing/checks.hpp>
#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

namespace kelvra_core_pipeline::oit::oit_settings_test {

using kelvra_reflect::as_partial_reflect;
using kelvra_reflect::as_partial_reflect_mut;
using kelvra_reflect::DynamicStruct;
using kelvra_reflect::FromReflect;
using kelvra_reflect::checks::debug_of;
using kelvra_reflect::checks::error_as;
using Settings = OrderIndependentTransparencySettings;
using Apply = kelvra_reflect::ApplyError;

TEST(OitSettingsReflect, StartupRegistrationPathsFieldsAndTypeData) {
  kelvra_reflect::TypeRegistry registry = kelvra_reflect::TypeRegistry::empty();
  // The registry starts empty, so the lookups below depend on this call.
  registry.register_derived_types();
  const kelvra_reflect::TypeRegistration* registration =
      registry.get_with_type_path("kelvra_core_pipeline::oit::OrderIndependentTransparencySettings");
  ASSERT_NE(registration, nullptr);
  const kelvra_reflect::Type& ty = registration->type_info().ty();
  EXPECT_EQ(ty.short_path(), "OrderIndependentTransparencySettings");
  EXPECT_EQ(ty.crate_name(), "kelvra_core_pipeline");
  EXPECT_EQ(ty.module_path(), "kelvra_core_pipeline::oit");
  const kelvra_reflect::StructInfo* info = registration->type_info().as_struct();
  ASSERT_NE(info, nullptr);
  // Fatal on a mismatch, because the lines below dereference field_at(0) and field_at(1).
  ASSERT_EQ(info->field_len(), 2U);
  EXPECT_EQ(info->field_at(0)->name(), "layer_count");
  EXPECT_EQ(info->field_at(0)->type_path(), "i32");
  EXPECT_EQ(info->field_at(1)->name(), "alpha_threshold");
  EXPECT_EQ(info->field_at(1)->type_path(), "f32");
  EXPECT_TRUE(registration->contains<kelvra_reflect::ReflectFromPtr>());
  EXPECT_TRUE(registration->contains<kelvra_reflect::ReflectFromReflect>());
  EXPECT_TRUE(registration->contains<kelvra_reflect::ReflectDefault>());
  EXPECT_FALSE(registration->contains<kelvra_ecs::reflect::ReflectComponent>());
  // Closes the set: the three kinds of type data found above are the whole registration, so a
  // fourth would fail here.
  EXPECT_EQ(registration->len(), 3U);
  EXPECT_NE(registry.get_with_type_path("i32"), nullptr);
  EXPECT_NE(registry.get_with_type_path("f32"), nullptr);
  const kelvra_reflect::ReflectBox made =
      registry.get_type_data<kelvra_reflect::ReflectDefault>(kelvra_reflect::type_id_of<Settings>())->create_default();
  EXPECT_EQ(debug_of(made.as_partial()), "OrderIndependentTransparencySettings { layer_count: 8, alpha_threshold: 0.0 }");
}

TEST(OitSettingsReflect, FromReflectApplyEqualityAndClone) {
  // A field absent from the dynamic struct takes its default, here 8 layers, not zero.
  DynamicStruct threshold_only;
  threshold_only.insert("alpha_threshold", 0.5F);
  EXPECT_EQ(FromReflect<Settings>::from_reflect(threshold_only.as_partial()),
            (Settings{.layer_count = 8, .alpha_threshold = 0.5F}));
  // The text "16" is not parsed into the integer field. The mismatched field falls back to 8 and
  // the unknown name is ignored, so the result is a full default value rather than nullopt.
  DynamicStruct text_count;
  text_count.insert("layer_count", std::string("16"));
  text_count.insert("other", std::int32_t{3});
  EXPECT_EQ(FromReflect<Settings>::from_reflect(text_count.as_partial()), Settings{});
  // A list is the wrong kind altogether, so no value is built.
  const kelvra_reflect::DynamicList list;
  EXPECT_EQ(FromReflect<Settings>::from_reflect(as_partial_reflect(list)), std::nullopt);

  Settings settings;
  // Applying writes the fields that match by name and leaves the rest: layer_count becomes 4,
  // alpha_threshold stays 0.0 and the unrelated entry is no error.
  DynamicStruct count;
  count.insert("layer_count", std::int32_t{4});
  count.insert("unrelated", 1.0F);
  EXPECT_TRUE(as_partial_reflect_mut(settings).try_apply(count.as_partial()));
  EXPECT_EQ(settings, (Settings{.layer_count = 4}));
  // Unlike from_reflect above, try_apply reports a field of the wrong type; an integer 1 is not
  // converted to a float.
  DynamicStruct wrong;
  wrong.insert("alpha_threshold", std::int32_t{1});
  (void)error_as<Apply::MismatchedTypes>(as_partial_reflect_mut(settings).try_apply(wrong.as_partial()));
  (void)error_as<Apply::MismatchedKinds>(
      as_partial_reflect_mut(settings).try_apply(as_partial_reflect(list)));
  // Neither failed apply changed the value.
  EXPECT_EQ(settings, (Settings{.layer_count = 4}));

  EXPECT_EQ(as_partial_reflect(settings).reflect_partial_eq(as_partial_reflect(Settings{.layer_count = 4})), true);
  EXPECT_EQ(as_partial_reflect(settings).reflect_partial_eq(as_partial_reflect(Settings{})), false);
  EXPECT_FALSE(as_partial_reflect(settings).reflect_hash().has_value());
  // The clone carries the patched count of 4, not the default of 8.
  const kelvra_reflect::ReflectBox clone = *as_partial_reflect(settings).reflect_clone();
  EXPECT_EQ(debug_of(clone.as_partial()), "OrderIndependentTransparencySettings { layer_count: 4, alpha_threshold: 0.0 }");
}

}  // namespace kelvra_core_pipeline::oit::oit_settings_test
