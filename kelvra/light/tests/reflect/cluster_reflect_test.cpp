/*
 * Checks how the cluster types behave when they are handled through runtime reflection instead of
 * their C++ types. Small helpers build dynamic structs and enums, which then take one of two
 * routes: try_apply patches an existing value and reports a typed error, while FromReflect builds
 * a new value or gives an empty optional. The two differ in strictness, and several tests feed
 * similar input to both to pin that down. Further tests cover names, debug text, equality, hashing
 * and registration, and one carries a partial value through the registry into a component in a
 * world. The tests share helpers but no state.
 */
#include "kelvra_light/reflect/cluster.hpp"

#include <kelvra_ecs/reflect/app_type_registry.hpp>
#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/tuple.hpp>
#include <kelvra_reflect/testing/checks.hpp>
#include <kelvra_reflect/type/type_data.hpp>


#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace cluster_reflect_test {

using namespace kelvra_reflect;
using kelvra_light::cluster::ClusterConfig;
using kelvra_light::cluster::ClusteredDecal;
using kelvra_light::cluster::ClusterFarZMode;
using kelvra_light::cluster::ClusterZConfig;
using kelvra_reflect::checks::debug_of;
using kelvra_reflect::checks::error_as;

// Wraps named fields as the payload of a struct-like variant. Neither the variant name nor the
// fields are checked here, so tests can also build values that the target type must refuse.
DynamicEnum struct_enum(std::string name, DynamicStruct fields) {
  return DynamicEnum(std::move(name), DynamicVariant(std::move(fields)));
}

DynamicEnum unit_enum(std::string name) { return DynamicEnum(std::move(name), DynamicVariant()); }

// A value with a nested struct and, inside that, an enum variant with a payload. It serves
// wherever a test needs something that differs from the default FixedZ at several levels.
ClusterConfig xyz_config() {
  return ClusterConfig::XYZ{
      .dimensions = {4, 3, 2},
      .z_config = {.first_slice_depth = 1.0F, .far_z_mode = ClusterFarZMode::Constant{9.0F}},
      .dynamic_resizing = true};
}

// Copies the paths into an ordered set, so comparisons do not depend on the registry's iteration
// order and the strings do not refer back to the registry.
std::set<std::string> registered_paths(const TypeRegistry& registry) {
  std::set<std::string> paths;
  for (const TypeRegistration& registration : registry) paths.emplace(registration.type_path());
  return paths;
}


TEST(KelvraLight, ClusterReflectPathsAndShapes) {
  const ClusterConfig config;
  const PartialReflectRef value = as_partial_reflect(config);
  EXPECT_EQ(value.type_path(), "kelvra_light::cluster::ClusterConfig");
  EXPECT_EQ(value.reflect_kind(), ReflectKind::Enum);
  EXPECT_EQ(TypePath<ClusterZConfig>::type_path(), "kelvra_light::cluster::ClusterZConfig");
  EXPECT_EQ(TypePath<ClusterFarZMode>::short_type_path(), "ClusterFarZMode");
  EXPECT_EQ(TypePath<ClusteredDecal>::module_path().value_or(""), "kelvra_light::cluster");
  EXPECT_EQ(TypePath<ClusteredDecal>::crate_name().value_or(""), "kelvra_light");

  const EnumRef e = *as_enum(value);
  EXPECT_EQ(e.variant_path(), "kelvra_light::cluster::ClusterConfig::FixedZ");
  // Variant indices count from zero, so the default variant, FixedZ, is the fourth declared.
  // Reordering the variants would change this number.
  EXPECT_EQ(e.variant_index(), 3U);
  EXPECT_EQ(e.field_len(), 4U);
  EXPECT_EQ(e.index_of("total"), 0U);
  const ClusterConfig xyz = xyz_config();
  const EnumRef x = *as_enum(as_partial_reflect(xyz));
  // Field lookups see the active variant alone. XYZ has dimensions, z_config and dynamic_resizing
  // at indices 0 to 2, so "total" is unknown to it and index 3 is one past the end.
  EXPECT_FALSE(x.index_of("total").has_value());
  EXPECT_FALSE(x.name_at(3).has_value());
  EXPECT_EQ(as_enum(as_partial_reflect(ClusterConfig(ClusterConfig::None{})))->field_len(), 0U);
}

TEST(KelvraLight, ClusterReflectDebugTexts) {
  EXPECT_EQ(
      debug_of(as_partial_reflect(ClusterConfig{})),
      "FixedZ { total: 4096, z_slices: 24, z_config: ClusterZConfig { first_slice_depth: 5.0, far_z_mode: "
      "MaxClusterableObjectRange }, dynamic_resizing: true }");
  // The same struct prints under its short name when nested in a ClusterConfig, as above, but
  // under its full path when it is printed by itself.
  EXPECT_EQ(debug_of(as_partial_reflect(ClusterZConfig{})),
            "kelvra_light::cluster::ClusterZConfig { first_slice_depth: 5.0, far_z_mode: "
            "MaxClusterableObjectRange }");
  EXPECT_EQ(debug_of(as_partial_reflect(ClusterFarZMode(ClusterFarZMode::Constant{30.0F}))),
            "Constant(30.0)");
  const std::string decal = debug_of(as_partial_reflect(ClusteredDecal{{}, 7}));
  // A result of zero from rfind with start position 0 means "starts with". Just the beginning and
  // the end of the text are checked, leaving the handle's own text open.
  EXPECT_EQ(decal.rfind("ClusteredDecal { image: ", 0), 0U) << decal;
  EXPECT_NE(decal.find(", tag: 7 }"), std::string::npos) << decal;
}

// When the source names the variant that is already active, the fields it lacks keep their current
// values. Here total goes from 4096 to 100 while z_slices stays at 24, so a partial source is
// enough.
TEST(KelvraLight, ClusterConfigApplySameVariantInPlace) {
  ClusterConfig config;
  DynamicStruct total_only;
  total_only.insert("total", 100U);
  ASSERT_TRUE(as_partial_reflect_mut(config).try_apply(struct_enum("FixedZ", std::move(total_only))));
  ClusterConfig expected;
  std::get<ClusterConfig::FixedZ>(expected).total = 100;
  EXPECT_EQ(config, expected);
}

// Switching to another variant has to build it from the source, so a partial payload that would do
// for patching is refused here, and a refusal must leave the old value intact.
TEST(KelvraLight, ClusterConfigVariantSwitches) {
  struct Case {
    const char* name;
    DynamicEnum source;
    std::optional<ClusterConfig> result;  // none: the apply fails and the value stays
  };
  DynamicStruct no_resizing;
  no_resizing.insert("dimensions", vecmath::UVec3{1, 2, 3});
  // An empty struct suffices for z_config, because the depth settings fill absent fields from
  // their defaults. The fields of XYZ itself have no such fallback.
  no_resizing.insert("z_config", DynamicStruct());
  DynamicStruct complete;
  complete.insert("dimensions", vecmath::UVec3{1, 2, 3});
  complete.insert("z_config", DynamicStruct());
  complete.insert("dynamic_resizing", true);
  DynamicStruct with_fields;
  with_fields.insert("total", 5U);

  std::vector<Case> cases;
  cases.push_back(
      {"None ignores fields", struct_enum("None", std::move(with_fields)), ClusterConfig::None{}});
  cases.push_back({"Single", unit_enum("Single"), ClusterConfig::Single{}});
  cases.push_back({"XYZ partial z_config takes defaults", struct_enum("XYZ", std::move(complete)),
                   ClusterConfig::XYZ{.dimensions = {1, 2, 3}, .dynamic_resizing = true}});
  cases.push_back({"XYZ without dynamic_resizing", struct_enum("XYZ", std::move(no_resizing)), std::nullopt});
  for (Case& c : cases) {
    // A fresh default, which is FixedZ, makes each row a real change of variant and keeps rows
    // from affecting one another.
    ClusterConfig config;
    const ApplyResult result = as_partial_reflect_mut(config).try_apply(c.source);
    EXPECT_EQ(result.has_value(), c.result.has_value()) << c.name;
    // For a row that expects failure, value_or supplies the default config, so the same line also
    // proves that the refused apply changed nothing.
    EXPECT_EQ(config, c.result.value_or(ClusterConfig{})) << c.name;
  }

  // One target is reused for the five refused applies that follow. The comparison at the end of
  // the test therefore covers them together: if one had left a trace, it would no longer equal the
  // default.
  ClusterConfig config;
  DynamicStruct missing;
  missing.insert("dimensions", vecmath::UVec3{1, 2, 3});
  missing.insert("z_config", DynamicStruct());
  const auto field = error_as<ApplyError::MissingEnumField>(
      as_partial_reflect_mut(config).try_apply(struct_enum("XYZ", std::move(missing))));
  EXPECT_EQ(field.variant_name, "XYZ");
  EXPECT_EQ(field.field_name, "dynamic_resizing");

  DynamicStruct wrong;
  wrong.insert("dimensions", 3.0F);
  wrong.insert("z_config", DynamicStruct());
  wrong.insert("dynamic_resizing", true);
  const auto mismatched = error_as<ApplyError::MismatchedTypes>(
      as_partial_reflect_mut(config).try_apply(struct_enum("XYZ", std::move(wrong))));
  EXPECT_EQ(mismatched.from_type, "f32");
  EXPECT_EQ(mismatched.to_type, TypePath<vecmath::UVec3>::type_path());

  // Only a z_config that is not a struct fails.
  DynamicStruct flat_z;
  flat_z.insert("dimensions", vecmath::UVec3{1, 2, 3});
  flat_z.insert("z_config", 5.0F);
  flat_z.insert("dynamic_resizing", true);
  // The error names the nested struct type as the target, not the enum that contains it. An empty
  // z_config struct passes, whereas a plain float in its place cannot be read as a struct.
  EXPECT_EQ(error_as<ApplyError::MismatchedTypes>(
                as_partial_reflect_mut(config).try_apply(struct_enum("XYZ", std::move(flat_z))))
                .to_type,
            "kelvra_light::cluster::ClusterZConfig");

  const auto unknown =
      error_as<ApplyError::UnknownVariant>(as_partial_reflect_mut(config).try_apply(unit_enum("Tiled")));
  EXPECT_EQ(unknown.enum_name, "kelvra_light::cluster::ClusterConfig");
  EXPECT_EQ(unknown.variant_name, "Tiled");

  const auto kinds =
      error_as<ApplyError::MismatchedKinds>(as_partial_reflect_mut(config).try_apply(DynamicStruct()));
  EXPECT_EQ(kinds.from_kind, ReflectKind::Struct);
  EXPECT_EQ(kinds.to_kind, ReflectKind::Enum);
  EXPECT_EQ(config, ClusterConfig{});
}

TEST(KelvraLight, ClusterFarZModeSwitches) {
  ClusterFarZMode mode;
  // The variant name is right but its tuple is empty. Tuple fields have no names, so the missing
  // one is reported by position, as ".0".
  const auto missing = error_as<ApplyError::MissingEnumField>(
      as_partial_reflect_mut(mode).try_apply(DynamicEnum("Constant", DynamicVariant(DynamicTuple()))));
  EXPECT_EQ(missing.variant_name, "Constant");
  EXPECT_EQ(missing.field_name, ".0");
  EXPECT_EQ(mode, ClusterFarZMode{});
  DynamicTuple depth;
  depth.insert(30.0F);
  ASSERT_TRUE(
      as_partial_reflect_mut(mode).try_apply(DynamicEnum("Constant", DynamicVariant(std::move(depth)))));
  EXPECT_EQ(mode, ClusterFarZMode(ClusterFarZMode::Constant{30.0F}));

  ClusterZConfig z;
  const auto kinds =
      error_as<ApplyError::MismatchedKinds>(as_partial_reflect_mut(z).try_apply(unit_enum("Single")));
  EXPECT_EQ(kinds.from_kind, ReflectKind::Enum);
  EXPECT_EQ(kinds.to_kind, ReflectKind::Struct);
}

// Covers building new values. An enum needs the fields of its chosen variant, ClusterZConfig falls
// back to defaults, and ClusteredDecal needs its image.
TEST(KelvraLight, ClusterFromReflect) {
  DynamicStruct xyz_fields;
  xyz_fields.insert("dimensions", vecmath::UVec3{1, 2, 3});
  // The fields are inserted in a different order from the declaration, since they are matched by
  // name. The expected value omits dynamic_resizing, whose default within XYZ is therefore false.
  xyz_fields.insert("dynamic_resizing", false);
  xyz_fields.insert("z_config", DynamicStruct());
  EXPECT_EQ(FromReflect<ClusterConfig>::from_reflect(struct_enum("XYZ", std::move(xyz_fields))),
            ClusterConfig(ClusterConfig::XYZ{.dimensions = {1, 2, 3}}));
  // Every variant survives its own dynamic form.
  for (const ClusterConfig& value : {ClusterConfig{}, xyz_config(), ClusterConfig(ClusterConfig::None{})}) {
    // The box owns the dynamic copy and must stay alive while as_ref() is in use, hence the named
    // variable.
    const PartialReflectBox dynamic = as_partial_reflect(value).to_dynamic();
    EXPECT_EQ(FromReflect<ClusterConfig>::from_reflect(dynamic.as_ref()), value);
  }
  // z_slices is absent, and FromReflect has no existing FixedZ to take it from, so the result is
  // empty rather than a config with 24 slices.
  DynamicStruct no_slices;
  no_slices.insert("total", 8U);
  no_slices.insert("z_config", DynamicStruct());
  no_slices.insert("dynamic_resizing", true);
  EXPECT_EQ(FromReflect<ClusterConfig>::from_reflect(struct_enum("FixedZ", std::move(no_slices))),
            std::nullopt);
  EXPECT_EQ(FromReflect<ClusterConfig>::from_reflect(DynamicStruct()), std::nullopt);
  // A variant name the type does not have gives nothing, never a stop.
  EXPECT_EQ(FromReflect<ClusterConfig>::from_reflect(unit_enum("Tiled")), std::nullopt);
  EXPECT_EQ(FromReflect<ClusterFarZMode>::from_reflect(unit_enum("Far")), std::nullopt);

  // The depth settings start from their default; applying the same struct is strict.
  DynamicStruct wrong_depth;
  // 2U is an unsigned integer and the field is a float. FromReflect drops the value and keeps the
  // default depth of 5.0, while try_apply on the very same struct reports the mismatch.
  wrong_depth.insert("first_slice_depth", 2U);
  wrong_depth.insert("far_z_mode", unit_enum("MaxClusterableObjectRange"));
  EXPECT_EQ(FromReflect<ClusterZConfig>::from_reflect(wrong_depth), ClusterZConfig{});
  ClusterZConfig z;
  const auto mismatched =
      error_as<ApplyError::MismatchedTypes>(as_partial_reflect_mut(z).try_apply(wrong_depth));
  EXPECT_EQ(mismatched.to_type, "f32");

  DynamicStruct tag_only;
  tag_only.insert("tag", 3U);
  // The tag alone is not enough: without an image the decal is not built, and no default stands in
  // for it.
  EXPECT_FALSE(FromReflect<ClusteredDecal>::from_reflect(tag_only).has_value());
  EXPECT_EQ(FromReflect<ClusteredDecal>::from_reflect(as_partial_reflect(ClusteredDecal{{}, 3})),
            (ClusteredDecal{{}, 3}));
}

// Whether a hash exists depends on the active variant: FixedZ, XYZ and Constant, which carry
// fields, give none, while the fieldless Single does. Code that hashes these values must handle
// the empty case.
TEST(KelvraLight, ClusterHashEqualityAndSet) {
  EXPECT_FALSE(as_partial_reflect(ClusterConfig{}).reflect_hash().has_value());
  EXPECT_FALSE(as_partial_reflect(xyz_config()).reflect_hash().has_value());
  const ClusterConfig single = ClusterConfig::Single{};
  ASSERT_TRUE(as_partial_reflect(single).reflect_hash().has_value());
  EXPECT_EQ(as_partial_reflect(single).reflect_hash(),
            as_partial_reflect(ClusterConfig(single)).reflect_hash());
  EXPECT_FALSE(
      as_partial_reflect(ClusterFarZMode(ClusterFarZMode::Constant{1.0F})).reflect_hash().has_value());

  const ClusterConfig config;
  EXPECT_EQ(as_partial_reflect(config).reflect_partial_eq(as_partial_reflect(xyz_config())), false);
  EXPECT_EQ(as_partial_reflect(config).reflect_partial_eq(as_partial_reflect(ClusterConfig{})), true);
  EXPECT_EQ(as_partial_reflect(config).reflect_partial_eq(as_partial_reflect(ClusterZConfig{})), false);

  ClusterConfig target = ClusterConfig::Single{};
  auto handed_back = as_reflect_mut(target).set(reflect_box(ClusterZConfig{}));
  // An unsuccessful result means the box held another type. The target must then still be Single,
  // as the next check confirms.
  EXPECT_FALSE(handed_back.has_value());
  EXPECT_EQ(target, ClusterConfig(ClusterConfig::Single{}));
}

TEST(KelvraLight, ClusterRegistrations) {
  // Starting from an empty registry makes the set below exactly what one registration brings in:
  // the config, the two types nested in it, and the field types found on the way down.
  TypeRegistry registry = TypeRegistry::empty();
  registry.register_type<ClusterConfig>();
  EXPECT_EQ(
      registered_paths(registry),
      (std::set<std::string>{"kelvra_light::cluster::ClusterConfig", "kelvra_light::cluster::ClusterZConfig",
                             "kelvra_light::cluster::ClusterFarZMode",
                             std::string(TypePath<vecmath::UVec3>::type_path()), "f32", "bool", "u32"}));
  const TypeRegistration& config = *registry.get(type_id_of<ClusterConfig>());
  EXPECT_TRUE(config.contains<kelvra_ecs::reflect::ReflectComponent>());
  EXPECT_TRUE(config.contains<ReflectDefault>());
  EXPECT_TRUE(config.contains<ReflectFromReflect>());
  EXPECT_TRUE(registry.get(type_id_of<ClusterZConfig>())->contains<ReflectDefault>());
  // ClusterFarZMode can be default-constructed in C++, yet it carries no default record, so code
  // working through the registry cannot obtain a default for it.
  EXPECT_FALSE(registry.get(type_id_of<ClusterFarZMode>())->contains<ReflectDefault>());

  TypeRegistry decals = TypeRegistry::empty();
  decals.register_type<ClusteredDecal>();
  const TypeRegistration& decal = *decals.get(type_id_of<ClusteredDecal>());
  EXPECT_TRUE(decal.contains<kelvra_ecs::reflect::ReflectComponent>());
  EXPECT_FALSE(decal.contains<ReflectDefault>());
}

// Goes from a partial dynamic value to a component on an entity, with the component record found
// through the registry instead of a direct call on the type.
TEST(KelvraLight, ClusterConfigInsertedThroughComponentFromPartialValue) {
  TypeRegistry registry;
  registry.register_type<ClusterConfig>();
  const auto* component =
      registry.get_type_data<kelvra_ecs::reflect::ReflectComponent>(type_id_of<ClusterConfig>());
  ASSERT_NE(component, nullptr);
  kelvra_ecs::World world;
  const kelvra_ecs::Entity entity = world.spawn_empty().id();
  DynamicStruct total_only;
  total_only.insert("total", 1024U);
  const DynamicEnum source = struct_enum("FixedZ", std::move(total_only));
  {
    // The inner scope ends this exclusive access to the entity before the world is read again
    // below.
    kelvra_ecs::EntityWorldMut at = world.entity_mut(entity);
    component->insert(at, source, registry);
  }
  // FromReflect alone refuses a FixedZ without z_slices, but the component record still produces a
  // full config here: the default, with total changed from 4096 to 1024.
  ClusterConfig expected;
  std::get<ClusterConfig::FixedZ>(expected).total = 1024;
  ASSERT_NE(world.get<ClusterConfig>(entity), nullptr);
  EXPECT_EQ(*world.get<ClusterConfig>(entity), expected);
}

// Nothing is registered by hand here, so finding the four types shows that they are on the list
// that the start-up registry is built from.
TEST(KelvraLight, ClusterTypesRegisterAtStartUp) {
  const kelvra_ecs::reflect::AppTypeRegistry types =
      kelvra_ecs::reflect::AppTypeRegistry::new_with_derived_types();
  auto registry = types.write();
  for (const TypeId id : {type_id_of<ClusterConfig>(), type_id_of<ClusterZConfig>(),
                          type_id_of<ClusterFarZMode>(), type_id_of<ClusteredDecal>()}) {
    EXPECT_NE(registry->get(id), nullptr);
  }
}

}  // namespace cluster_reflect_test
