/*
 * Checks that the two settings enums behave the same through their own interface and through
 * reflection: indexes, names, defaults, conversion, comparison, hashing, reading from text and
 * insertion as a component. Registries are filled from the start-up list, so a type that drops out
 * of it fails here. Values are turned into reflected views, and dynamic enums known by a variant
 * name are turned back into values. The last test runs the full path from text through the
 * registry to a component in a world.
 */
#include "kelvra_core_pipeline/tonemapping/settings.hpp"
#include "kelvra_core_pipeline/tonemapping/settings_reflect.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/serial/reader.hpp>
#include <kelvra_reflect/testing/checks.hpp>
#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_reflect/type/type_registry.hpp>
#include <platform/testing/panic_text.hpp>

namespace kelvra_core_pipeline::tonemapping::tonemapping_settings_test {

using kelvra_reflect::as_partial_reflect;
using kelvra_reflect::as_partial_reflect_mut;
using kelvra_reflect::DynamicEnum;
using kelvra_reflect::DynamicStruct;
using kelvra_reflect::DynamicVariant;
using kelvra_reflect::FromReflect;
using kelvra_reflect::ReflectKind;
using kelvra_reflect::TypeRegistry;
using kelvra_reflect::checks::debug_of;
using kelvra_reflect::checks::error_as;
using platform::testing::panic_text;
using Apply = kelvra_reflect::ApplyError;

// The name is not checked against a type here, so the tests can also build variants that do not
// exist, such as `Agx` or `On`.
DynamicEnum unit_named(std::string_view name) { return DynamicEnum(name, DynamicVariant()); }

// The registry as the application makes it: filled from the start-up list.
TypeRegistry startup_registry() {
  TypeRegistry registry = TypeRegistry::empty();
  registry.register_derived_types();
  return registry;
}

// Every variant of both types: the index other code keys on, the name, and the reflected view of it.
TEST(TonemappingSettings, VariantsKeepTheirIndexesAndNamesEverywhere) {
  struct Row {
    std::string_view type_path;
    std::uint8_t index;
    std::string_view name;
    std::uint8_t own_index;
    std::string_view debug;
    kelvra_reflect::EnumRef reflected;
  };
  // Named arrays, declared ahead of `rows`, so the values outlive the reflected views made from
  // them.
  const Tonemapping methods[] = {Tonemapping::None,
                                 Tonemapping::Reinhard,
                                 Tonemapping::ReinhardLuminance,
                                 Tonemapping::AcesFitted,
                                 Tonemapping::AgX,
                                 Tonemapping::SomewhatBoringDisplayTransform,
                                 Tonemapping::TonyMcMapface,
                                 Tonemapping::BlenderFilmic};
  const DebandDither dithers[] = {DebandDither::Disabled, DebandDither::Enabled};
  // Written out by hand, not taken from the type, so a renamed or reordered variant fails.
  // Position is index: `methods[4]`, `method_names[4]` and the reflected index 4 must all say AgX.
  const std::string_view method_names[] = {"None",   "Reinhard",
                                           "ReinhardLuminance", "AcesFitted",
                                           "AgX",    "SomewhatBoringDisplayTransform",
                                           "TonyMcMapface",     "BlenderFilmic"};
  const std::string_view dither_names[] = {"Disabled", "Enabled"};
  std::vector<Row> rows;
  for (std::uint8_t i = 0; i < 8; ++i) {
    rows.push_back({"kelvra_core_pipeline::tonemapping::Tonemapping", i, method_names[i], methods[i].index(),
                    methods[i].debug_text(), *kelvra_reflect::as_enum(as_partial_reflect(methods[i]))});
  }
  for (std::uint8_t i = 0; i < 2; ++i) {
    rows.push_back({"kelvra_core_pipeline::tonemapping::DebandDither", i, dither_names[i], dithers[i].index(),
                    dithers[i].debug_text(), *kelvra_reflect::as_enum(as_partial_reflect(dithers[i]))});
  }

  const TypeRegistry registry = startup_registry();
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.name));
    EXPECT_EQ(row.own_index, row.index);
    EXPECT_EQ(row.debug, row.name);
    EXPECT_EQ(row.reflected.variant_index(), row.index);
    EXPECT_EQ(row.reflected.variant_name(), row.name);
    EXPECT_EQ(row.reflected.variant_path(), std::string(row.type_path) + "::" + std::string(row.name));
    // Unit variants carry no data: the field count is zero, and asking for field 0 gives an empty
    // result.
    EXPECT_EQ(row.reflected.field_len(), 0U);
    EXPECT_FALSE(row.reflected.field_at(0).has_value());
    EXPECT_TRUE(row.reflected.is_variant(kelvra_reflect::VariantShape::Unit));
    EXPECT_FALSE(row.reflected.is_variant(kelvra_reflect::VariantShape::Struct));
    const kelvra_reflect::EnumInfo* info = registry.get_with_type_path(row.type_path)->type_info().as_enum();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->variant_at(row.index)->name(), row.name);
    // Compares addresses: the value and the registry must lead to one and the same description of
    // the type, not to two equal ones.
    EXPECT_EQ(row.reflected.get_represented_enum_info(), info);
    const DynamicEnum copy = DynamicEnum::from_ref(row.reflected);
    EXPECT_EQ(copy.variant_name(), row.name);
    EXPECT_EQ(copy.variant_index(), row.index);
  }
  EXPECT_EQ(debug_of(as_partial_reflect(Tonemapping(Tonemapping::AgX))), "AgX");
}

// Both types reach the registry from the start-up list alone, with the four type data, and the
// default each builds is the type's own default (`TonyMcMapface`, whatever a 2D camera is given).
TEST(TonemappingSettings, StartupRegistrationPathsAndDefaults) {
  // The default is not the variant with index 0: `TonyMcMapface` is index 6, while `DebandDither`
  // does default to its index 0.
  EXPECT_EQ(Tonemapping{}, Tonemapping::TonyMcMapface);
  EXPECT_EQ(DebandDither{}, DebandDither::Disabled);

  const TypeRegistry registry = startup_registry();
  struct Row {
    std::string_view path;
    kelvra_reflect::TypeId id;
    std::size_t variants;
    std::string_view default_debug;
  };
  const Row rows[] = {
      {"kelvra_core_pipeline::tonemapping::Tonemapping", kelvra_reflect::type_id_of<Tonemapping>(), 8,
       "TonyMcMapface"},
      {"kelvra_core_pipeline::tonemapping::DebandDither", kelvra_reflect::type_id_of<DebandDither>(), 2,
       "Disabled"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.path));
    const kelvra_reflect::TypeRegistration* registration = registry.get_with_type_path(row.path);
    ASSERT_NE(registration, nullptr);
    EXPECT_EQ(registration->type_id(), row.id);
    const kelvra_reflect::Type& ty = registration->type_info().ty();
    // The short path is what follows the last colon, found by `rfind(':') + 1`: `Tonemapping` for
    // the first row.
    EXPECT_EQ(ty.short_path(), row.path.substr(row.path.rfind(':') + 1));
    EXPECT_EQ(ty.crate_name(), "kelvra_core_pipeline");
    EXPECT_EQ(ty.module_path(), "kelvra_core_pipeline::tonemapping");
    const kelvra_reflect::EnumInfo* info = registration->type_info().as_enum();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->variant_len(), row.variants);
    EXPECT_TRUE(registration->contains<kelvra_reflect::ReflectFromPtr>());
    EXPECT_TRUE(registration->contains<kelvra_reflect::ReflectFromReflect>());
    EXPECT_TRUE(registration->contains<kelvra_ecs::reflect::ReflectComponent>());
    EXPECT_TRUE(registration->contains<kelvra_reflect::ReflectDefault>());
    // With the four kinds above found, a length of 4 shows there are no others; adding type data
    // means changing this count.
    EXPECT_EQ(registration->len(), 4U);
    // The default is built with its static type unknown to the loop, so its debug text is what
    // gets compared.
    const kelvra_reflect::ReflectBox made =
        registry.get_type_data<kelvra_reflect::ReflectDefault>(row.id)->create_default();
    EXPECT_EQ(debug_of(made.as_partial()), row.default_debug);
  }
}

TEST(TonemappingSettings, ConvertApplyCompareAndHashByVariant) {
  // Conversion goes by exact variant name, case included: `AgX` is found and `Agx` is not. A name
  // from the other enum or a value of another kind gives an empty result, not a default.
  EXPECT_EQ(FromReflect<Tonemapping>::from_reflect(unit_named("AgX").as_partial()), Tonemapping::AgX);
  EXPECT_EQ(FromReflect<Tonemapping>::from_reflect(DynamicStruct().as_partial()), std::nullopt);
  EXPECT_EQ(FromReflect<Tonemapping>::from_reflect(unit_named("Agx").as_partial()), std::nullopt);
  EXPECT_EQ(FromReflect<DebandDither>::from_reflect(unit_named("Enabled").as_partial()), DebandDither::Enabled);
  EXPECT_EQ(FromReflect<DebandDither>::from_reflect(unit_named("AgX").as_partial()), std::nullopt);

  Tonemapping method = Tonemapping::None;
  EXPECT_TRUE(as_partial_reflect_mut(method).try_apply(unit_named("BlenderFilmic").as_partial()));
  EXPECT_EQ(method, Tonemapping::BlenderFilmic);
  // Applying the variant already held succeeds and changes nothing.
  EXPECT_TRUE(as_partial_reflect_mut(method).try_apply(unit_named("BlenderFilmic").as_partial()));
  EXPECT_EQ(method, Tonemapping::BlenderFilmic);
  // A failed `try_apply` reports the cause and leaves the value as it was: after `Filmic` the
  // method is still BlenderFilmic. The error names both the enum and the rejected variant.
  const auto unknown = error_as<Apply::UnknownVariant>(
      as_partial_reflect_mut(method).try_apply(unit_named("Filmic").as_partial()));
  EXPECT_EQ(unknown.enum_name, "kelvra_core_pipeline::tonemapping::Tonemapping");
  EXPECT_EQ(unknown.variant_name, "Filmic");
  EXPECT_EQ(method, Tonemapping::BlenderFilmic);
  DebandDither dither = DebandDither::Enabled;
  const auto kinds =
      error_as<Apply::MismatchedKinds>(as_partial_reflect_mut(dither).try_apply(DynamicStruct().as_partial()));
  EXPECT_EQ(kinds.from_kind, ReflectKind::Struct);
  EXPECT_EQ(kinds.to_kind, ReflectKind::Enum);
  EXPECT_EQ(dither, DebandDither::Enabled);
  // `apply` panics on the kind of input for which `try_apply` returns an error, and here too the
  // value survives.
  EXPECT_NE(panic_text([&] { as_partial_reflect_mut(dither).apply(unit_named("On").as_partial()); }), "<no panic>");
  EXPECT_EQ(dither, DebandDither::Enabled);

  const DebandDither enabled = DebandDither::Enabled;
  // The result is an optional bool, so it is compared with `true` or `false` outright; an optional
  // that holds `false` would itself test as true.
  EXPECT_EQ(as_partial_reflect(enabled).reflect_partial_eq(as_partial_reflect(DebandDither(DebandDither::Enabled))),
            true);
  EXPECT_EQ(as_partial_reflect(enabled).reflect_partial_eq(as_partial_reflect(DebandDither(DebandDither::Disabled))),
            false);
  // A dynamic enum with the same variant name is still not equal to the real value; convert it
  // with `from_reflect` before comparing.
  EXPECT_EQ(as_partial_reflect(enabled).reflect_partial_eq(unit_named("Enabled").as_partial()), false);
  // The same index in the other type is another value.
  EXPECT_EQ(as_partial_reflect(Tonemapping(Tonemapping::Reinhard))
                .reflect_partial_eq(as_partial_reflect(DebandDither(DebandDither::Enabled))),
            false);

  const Tonemapping agx = Tonemapping::AgX;
  // Asserted first because two missing hashes would compare equal and let the next check pass.
  ASSERT_TRUE(as_partial_reflect(agx).reflect_hash().has_value());
  EXPECT_EQ(as_partial_reflect(agx).reflect_hash(), as_partial_reflect(Tonemapping(Tonemapping::AgX)).reflect_hash());
  EXPECT_NE(as_partial_reflect(agx).reflect_hash(), as_partial_reflect(Tonemapping(Tonemapping::None)).reflect_hash());
  // Both are index 1 in their own enum, so the type must take part in the hash.
  EXPECT_NE(as_partial_reflect(Tonemapping(Tonemapping::Reinhard)).reflect_hash(),
            as_partial_reflect(DebandDither(DebandDither::Enabled)).reflect_hash());

  kelvra_reflect::ReflectBox clone = *as_partial_reflect(agx).reflect_clone();
  EXPECT_EQ(debug_of(clone.as_partial()), "AgX");
  EXPECT_FALSE(as_partial_reflect(agx).is_dynamic());
}

// Scene text read through the registry and inserted as a component: a known variant reads, every
// other text is an error, never a crash; a value that is no enum falls back to the default and then
// stops at its application.
TEST(TonemappingSettings, SceneTextReadsKnownVariantsAndInsertsThem) {
  const TypeRegistry registry = startup_registry();
  const kelvra_reflect::TypeRegistration& tonemapping = *registry.get<Tonemapping>();
  struct Row {
    std::string text;
    bool reads;
  };
  // Only the bare, exactly spelled name reads. `4` is AgX's index but is not accepted, `AgX(1)`
  // gives data to a unit variant, and the quoted name is a string. The 5,000 open brackets check
  // that deep nesting ends in an error instead of using up the stack.
  const Row rows[] = {{"TonyMcMapface", true}, {"AgX", true},   {"agx", false},  {"AgX(1)", false},
                      {"4", false},            {"", false},     {"\"AgX\"", false}, {std::string(5000, '('), false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text.substr(0, 20));
    auto read = kelvra_reflect::read_reflect_text(row.text, tonemapping, registry);
    EXPECT_EQ(read.has_value(), row.reads);
    if (!read) {
      EXPECT_FALSE(read.error().to_string().empty());
    }
  }

  kelvra_ecs::World world;
  // Starts without the component, so finding AgX afterwards shows that the insertion put it there.
  const kelvra_ecs::Entity camera = world.spawn_empty().id();
  auto read = kelvra_reflect::read_reflect_text("AgX", tonemapping, registry);
  ASSERT_TRUE(read.has_value());
  const auto* component =
      registry.get_type_data<kelvra_ecs::reflect::ReflectComponent>(kelvra_reflect::type_id_of<Tonemapping>());
  kelvra_ecs::EntityWorldMut entity = world.entity_mut(camera);
  component->insert(entity, read->as_ref(), registry);
  EXPECT_EQ(*world.get<Tonemapping>(camera), Tonemapping::AgX);
  // The struct cannot be converted to a `Tonemapping`, so insertion starts from the default,
  // `TonyMcMapface`, and applying a struct to an enum then panics because the kinds do not match.
  EXPECT_NE(panic_text([&] {
              kelvra_ecs::EntityWorldMut again = world.entity_mut(camera);
              component->insert(again, DynamicStruct().as_partial(), registry);
            }),
            "<no panic>");
}

}  // namespace kelvra_core_pipeline::tonemapping::tonemapping_settings_test
