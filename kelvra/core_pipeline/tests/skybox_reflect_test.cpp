/*
 * Checks how Skybox behaves when seen only through reflection. One test looks its registration up
 * by path in a registry and builds a default from the type data found there. Another converts
 * dynamic values back to Skybox and compares them with hand-built ones. The last reads a live
 * Skybox through its struct view. The tests share no state, and each builds its own registry or
 * values.
 */
#include "kelvra_core_pipeline/skybox/skybox.hpp"
#include "kelvra_core_pipeline/skybox/skybox_reflect.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/list.hpp>
#include <kelvra_reflect/testing/checks.hpp>
#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

namespace kelvra_core_pipeline::skybox::skybox_reflect_test {

using kelvra_reflect::as_partial_reflect;
using kelvra_reflect::DynamicStruct;
using kelvra_reflect::FromReflect;
using ImageHandle = kelvra_asset::Handle<kelvra_image::Image>;

TEST(SkyboxReflect, StartupRegistrationPathsFieldsTypeDataAndDependencies) {
  kelvra_reflect::TypeRegistry registry = kelvra_reflect::TypeRegistry::empty();
  // Skybox is not registered by name here, so the lookup below succeeds only if this call adds it.
  registry.register_derived_types();
  const kelvra_reflect::TypeRegistration* registration =
      registry.get_with_type_path("kelvra_core_pipeline::skybox::Skybox");
  ASSERT_NE(registration, nullptr);
  const kelvra_reflect::Type& ty = registration->type_info().ty();
  EXPECT_EQ(ty.short_path(), "Skybox");
  EXPECT_EQ(ty.crate_name(), "kelvra_core_pipeline");
  EXPECT_EQ(ty.module_path(), "kelvra_core_pipeline::skybox");
  const kelvra_reflect::StructInfo* info = registration->type_info().as_struct();
  ASSERT_NE(info, nullptr);
  // Asserted rather than expected, because the loop dereferences field_at(i) for 0 to 2.
  ASSERT_EQ(info->field_len(), 3U);
  const std::string_view names[] = {"image", "brightness", "rotation"};
  const std::string_view paths[] = {kelvra_reflect::TypePath<ImageHandle>::type_path(), "f32",
                                    kelvra_reflect::TypePath<vecmath::Quat>::type_path()};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(info->field_at(i)->name(), names[i]);
    EXPECT_EQ(info->field_at(i)->type_path(), paths[i]);
    // Registering Skybox must bring in its field types too, so each field's path has to resolve in
    // the same registry.
    EXPECT_NE(registry.get_with_type_path(paths[i]), nullptr) << paths[i];
  }
  EXPECT_TRUE(registration->contains<kelvra_reflect::ReflectFromPtr>());
  EXPECT_TRUE(registration->contains<kelvra_reflect::ReflectFromReflect>());
  EXPECT_TRUE(registration->contains<kelvra_ecs::reflect::ReflectComponent>());
  EXPECT_TRUE(registration->contains<kelvra_reflect::ReflectDefault>());
  // Makes the four checks above exhaustive: a fifth piece of type data would fail here.
  EXPECT_EQ(registration->len(), 4U);
  const kelvra_reflect::ReflectBox made =
      registry.get_type_data<kelvra_reflect::ReflectDefault>(kelvra_reflect::type_id_of<Skybox>())->create_default();
  EXPECT_EQ(FromReflect<Skybox>::from_reflect(made.as_partial()), Skybox{});
}

// Built from any struct over the default, field by field; a field of another type keeps the default.
TEST(SkyboxReflect, FromReflectKeepsTheDefaultOfMissingOrMistypedFields) {
  DynamicStruct brightness_only;
  brightness_only.insert("brightness", 2.5F);
  Skybox bright;
  bright.brightness = 2.5F;
  EXPECT_EQ(FromReflect<Skybox>::from_reflect(brightness_only.as_partial()), bright);

  // A mistyped field does not reject the whole struct: the string leaves brightness at its
  // default, while the valid rotation is still taken.
  DynamicStruct text;
  text.insert("brightness", std::string("bright"));
  text.insert("rotation", vecmath::Quat::from_xyzw(0.0F, 1.0F, 0.0F, 0.0F));
  Skybox turned;
  turned.rotation = vecmath::Quat::from_xyzw(0.0F, 1.0F, 0.0F, 0.0F);
  EXPECT_EQ(FromReflect<Skybox>::from_reflect(text.as_partial()), turned);

  // A struct with no fields still converts, giving the plain default; only a value of another kind
  // gives nullopt.
  EXPECT_EQ(FromReflect<Skybox>::from_reflect(DynamicStruct().as_partial()), Skybox{});
  const kelvra_reflect::DynamicList list;
  EXPECT_EQ(FromReflect<Skybox>::from_reflect(as_partial_reflect(list)), std::nullopt);
  // The enum carries the name "Skybox" and still fails, so the kind decides and a matching name
  // does not help.
  const kelvra_reflect::DynamicEnum unit("Skybox", kelvra_reflect::DynamicVariant());
  EXPECT_EQ(FromReflect<Skybox>::from_reflect(as_partial_reflect(unit)), std::nullopt);
}

TEST(SkyboxReflect, FieldsByExactNameAndIndexOnly) {
  Skybox skybox;
  skybox.brightness = 4.0F;
  const auto reflected = kelvra_reflect::as_struct(as_partial_reflect(skybox));
  ASSERT_TRUE(reflected.has_value());
  EXPECT_EQ(reflected->field_len(), 3U);
  EXPECT_TRUE(reflected->field("image").has_value());
  EXPECT_FALSE(reflected->field("Image").has_value());
  // With three fields the valid indices are 0 to 2, so 3 is the first one past the end and gives
  // an empty result.
  EXPECT_FALSE(reflected->field_at(3).has_value());
  // Index 1 follows the declared order image, brightness, rotation.
  const auto brightness = reflected->field_at(1);
  ASSERT_TRUE(brightness.has_value());
  EXPECT_EQ(FromReflect<float>::from_reflect(*brightness), 4.0F);
  EXPECT_FALSE(as_partial_reflect(skybox).reflect_hash().has_value());
  EXPECT_EQ(as_partial_reflect(skybox).reflect_partial_eq(as_partial_reflect(skybox)), true);
  // The two differ only in brightness, 4.0 against the default, so one unequal field is enough for
  // false.
  EXPECT_EQ(as_partial_reflect(skybox).reflect_partial_eq(as_partial_reflect(Skybox{})), false);
}

}  // namespace kelvra_core_pipeline::skybox::skybox_reflect_test
