/*
 * Tests how four light probe component types behave under reflection: LightProbe,
 * EnvironmentMapLight, IrradianceVolume and GeneratedEnvironmentMapLight. Small dynamic structs
 * and lists are built as sources, fed through conversion, in-place apply, comparison, cloning and
 * debug printing, and the results are compared with concrete values. The later tests register the
 * types and then insert two of them into a world through their registered component data. The
 * tests share no state, only the helpers that build sources and registries. A recurring contrast
 * is that conversion replaces an unusable field with its default, while apply reports an error for
 * it.
 */
#include "kelvra_light/reflect/probe.hpp"

#include <kelvra_ecs/reflect/app_type_registry.hpp>
#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/list.hpp>
#include <kelvra_reflect/testing/checks.hpp>
#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_transform/transform.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

namespace probe_reflect_test {

using namespace kelvra_reflect;
using kelvra_image::image::Image;
using kelvra_light::probe::EnvironmentMapLight;
using kelvra_light::probe::GeneratedEnvironmentMapLight;
using kelvra_light::probe::IrradianceVolume;
using kelvra_light::probe::LightProbe;
using kelvra_reflect::checks::debug_of;
using kelvra_reflect::checks::error_as;

// Carries a single field, so whatever else a target holds has to come from its default or stay as
// it was.
DynamicStruct with_intensity(float intensity) {
  DynamicStruct fields;
  fields.insert("intensity", intensity);
  return fields;
}

DynamicList list_of_one() {
  DynamicList list;
  list.push(1.0F);
  return list;
}

// Copies each path into an owned string, so the set stays valid when the registry passed in is a
// temporary. Being a set, it ignores registration order.
std::set<std::string> paths_in(const TypeRegistry& registry) {
  std::set<std::string> paths;
  for (const TypeRegistration& registration : registry) paths.emplace(registration.type_path());
  return paths;
}

// A registry holding only T's registration and its dependencies.
template <class T>
TypeRegistry registry_of() {
  // Starting from an empty registry is what lets the tests compare the whole set of paths exactly.
  TypeRegistry registry = TypeRegistry::empty();
  registry.register_type<T>();
  return registry;
}

}  // namespace probe_reflect_test

using namespace probe_reflect_test;

TEST(KelvraLight, ProbeReflectPathsAndShapes) {
  struct Case {
    std::string_view name;
    std::string_view path;
    std::string_view short_path;
    OptionalText ident;
    OptionalText module;
    std::optional<usize> fields;  // none: not reflected as a struct
    usize expected_fields;
  };
  // Deduces the type from the value, so one call collects the static path texts and the field
  // count together. The struct view is used only inside the call, and the count is copied out, so
  // passing a temporary is fine.
  const auto of = [](std::string_view name, const auto& value, usize expected_fields) {
    using T = std::remove_cvref_t<decltype(value)>;
    const std::optional<StructRef> s = as_struct(as_partial_reflect(value));
    return Case{name,
                TypePath<T>::type_path(),
                TypePath<T>::short_type_path(),
                TypePath<T>::type_ident(),
                TypePath<T>::module_path(),
                s ? std::optional<usize>(s->field_len()) : std::nullopt,
                expected_fields};
  };
  // The probe's 0 differs from an absent count: a type without fields must still reflect as a
  // struct.
  const Case cases[] = {of("LightProbe", LightProbe{}, 0),
                        of("EnvironmentMapLight", EnvironmentMapLight{}, 5),
                        of("IrradianceVolume", IrradianceVolume{}, 3),
                        of("GeneratedEnvironmentMapLight", GeneratedEnvironmentMapLight{}, 4)};
  for (const Case& c : cases) {
    EXPECT_EQ(c.path, "kelvra_light::probe::" + std::string(c.name));
    EXPECT_EQ(c.short_path, c.name);
    EXPECT_EQ(c.ident.value_or(""), c.name);
    EXPECT_EQ(c.module.value_or(""), "kelvra_light::probe");
    // An empty optional equals no number, so a type that stopped reflecting as a struct would fail
    // here even where 0 fields are expected.
    EXPECT_EQ(c.fields, c.expected_fields) << c.name;
  }
  // Named rather than temporary because the struct view below refers to it throughout the loop.
  const EnvironmentMapLight light;
  const StructRef environment = *as_struct(as_partial_reflect(light));
  const std::vector<std::string_view> declared = {"diffuse_map", "specular_map", "intensity", "rotation",
                                                  "affects_lightmapped_mesh_diffuse"};
  // Field order is part of what is checked: index 2 must be "intensity". An index past the end
  // yields the empty text and fails the comparison instead of dereferencing nothing.
  for (usize i = 0; i < declared.size(); ++i) EXPECT_EQ(environment.name_at(i).value_or(""), declared[i]);
}

// Conversion builds a whole value from a partial source. A field that is missing or of the wrong
// type falls back to the default without failing the conversion, and the other fields are still
// taken.
TEST(KelvraLight, EnvironmentMapLightFromReflect) {
  struct Case {
    const char* name;
    // The vector's initializer list copies its elements, so each case must be copyable. A lambda
    // without captures is, and it builds its source only when the loop calls it.
    std::function<DynamicStruct()> source;
    EnvironmentMapLight expected;
  };
  EnvironmentMapLight bright;
  bright.intensity = 2.5F;
  EnvironmentMapLight unlit_lightmaps;
  unlit_lightmaps.affects_lightmapped_mesh_diffuse = false;
  const std::vector<Case> cases = {
      {"intensity only", [] { return with_intensity(2.5F); }, bright},
      {"bool intensity keeps the default",
       [] {
         DynamicStruct s;
         // There is no conversion from bool to number: true does not become 1.0, the field is
         // simply not taken.
         s.insert("intensity", true);
         return s;
       },
       {}},
      {"f64 intensity keeps the default",
       [] {
         DynamicStruct s;
         // The literal is a double. Although 2.5 is exactly representable as a float, it is not
         // narrowed, and the expected intensity stays at the default instead of 2.5.
         s.insert("intensity", 2.5);
         return s;
       },
       {}},
      {"flat rotation keeps the default",
       [] {
         DynamicStruct s;
         // A plain float stands where the rotation is itself a struct, so here the kind differs
         // and not just the type.
         s.insert("rotation", 1.0F);
         return s;
       },
       {}},
      {"unknown field ignored",
       [] {
         DynamicStruct s = with_intensity(2.5F);
         s.insert("exposure", 3.0F);
         return s;
       },
       bright},
      {"handle of the wrong kind keeps the default",
       [] {
         DynamicStruct s;
         s.insert("diffuse_map", 7U);
         // A second, valid field shows that the rejected handle does not stop the rest: the result
         // has the default map but the flag turned off.
         s.insert("affects_lightmapped_mesh_diffuse", false);
         return s;
       },
       unlit_lightmaps},
  };
  for (const Case& c : cases) {
    // The conversion returns an optional, so a failed conversion also counts as a mismatch,
    // including in the cases that expect a default value.
    EXPECT_EQ(FromReflect<EnvironmentMapLight>::from_reflect(c.source()), c.expected) << c.name;
  }

  // Each record survives its own dynamic form.
  EnvironmentMapLight turned = bright;
  // A rotation other than the identity makes a lost field visible, since a default filled in its
  // place would compare unequal.
  turned.rotation = vecmath::Quat::from_rotation_y(0.5F);
  EXPECT_EQ(FromReflect<EnvironmentMapLight>::from_reflect(as_partial_reflect(turned).to_dynamic().as_ref()),
            turned);
  IrradianceVolume volume;
  volume.intensity = 4.0F;
  EXPECT_EQ(FromReflect<IrradianceVolume>::from_reflect(as_partial_reflect(volume).to_dynamic().as_ref()),
            volume);
  GeneratedEnvironmentMapLight generated;
  generated.rotation = turned.rotation;
  EXPECT_EQ(FromReflect<GeneratedEnvironmentMapLight>::from_reflect(
                as_partial_reflect(generated).to_dynamic().as_ref()),
            generated);
}

// Conversion gives up only when the source as a whole is not a struct, shown with one list and one
// opaque value.
TEST(KelvraLight, ProbesFromNonStructsGiveNothing) {
  const DynamicList list = list_of_one();
  const float opaque = 2.5F;
  for (const PartialReflectRef value : {as_partial_reflect(list), as_partial_reflect(opaque)}) {
    EXPECT_FALSE(FromReflect<LightProbe>::from_reflect(value).has_value());
    EXPECT_FALSE(FromReflect<EnvironmentMapLight>::from_reflect(value).has_value());
    EXPECT_FALSE(FromReflect<IrradianceVolume>::from_reflect(value).has_value());
    EXPECT_FALSE(FromReflect<GeneratedEnvironmentMapLight>::from_reflect(value).has_value());
  }
  // Any struct is a probe, whatever it holds.
  EXPECT_EQ(FromReflect<LightProbe>::from_reflect(with_intensity(1.0F)), LightProbe{});
  // The source's own type does not matter either: a concrete volume with three fields converts to
  // a probe, which has nothing to read from it.
  EXPECT_EQ(FromReflect<LightProbe>::from_reflect(as_partial_reflect(IrradianceVolume{})), LightProbe{});
}

// Apply writes into an existing value field by field and stops with an error at the first field
// that does not fit. It does not roll back, so a caller may be left with a partly updated target.
TEST(KelvraLight, ProbeTryApply) {
  EnvironmentMapLight light;
  DynamicStruct intensity_then_flat_rotation = with_intensity(3.0F);
  // The insertion order matters: intensity has to come before the bad rotation for the partial
  // write to be observable. Reversed, the failure would come first.
  intensity_then_flat_rotation.insert("rotation", 1.0F);
  const auto kinds = error_as<ApplyError::MismatchedKinds>(
      as_partial_reflect_mut(light).try_apply(intensity_then_flat_rotation));
  // The error describes the nested field and not the outer value: an opaque float was applied to
  // the rotation, which is a struct.
  EXPECT_EQ(kinds.from_kind, ReflectKind::Opaque);
  EXPECT_EQ(kinds.to_kind, ReflectKind::Struct);
  // The field applied before the failure keeps its new value.
  EXPECT_EQ(light.intensity, 3.0F);
  EXPECT_EQ(light.rotation, vecmath::Quat::IDENTITY);

  DynamicStruct f64_intensity;
  // Both sides are opaque here, so the kinds agree and the mismatch is reported by type name, f64
  // against f32. Conversion accepts the same source and keeps the default.
  f64_intensity.insert("intensity", 2.0);
  const auto types =
      error_as<ApplyError::MismatchedTypes>(as_partial_reflect_mut(light).try_apply(f64_intensity));
  EXPECT_EQ(types.from_type, "f64");
  EXPECT_EQ(types.to_type, "f32");
  IrradianceVolume volume;
  DynamicStruct bool_intensity;
  bool_intensity.insert("intensity", true);
  EXPECT_EQ(
      error_as<ApplyError::MismatchedTypes>(as_partial_reflect_mut(volume).try_apply(bool_intensity)).to_type,
      "f32");
  // The only field offered was refused, so the volume must still equal a fresh one.
  EXPECT_EQ(volume, IrradianceVolume{});

  // Unknown fields are skipped.
  GeneratedEnvironmentMapLight generated;
  DynamicStruct with_extra = with_intensity(5.0F);
  with_extra.insert("exposure", true);
  ASSERT_TRUE(as_partial_reflect_mut(generated).try_apply(with_extra));
  EXPECT_EQ(generated.intensity, 5.0F);

  // A non-struct is refused by all four, a struct changes nothing in a probe.
  const DynamicList list = list_of_one();
  LightProbe probe;
  // These are mutable views of the locals above, not copies, so the locals must outlive the
  // vector.
  const std::vector<PartialReflectMut> targets = {
      as_partial_reflect_mut(probe), as_partial_reflect_mut(light), as_partial_reflect_mut(volume),
      as_partial_reflect_mut(generated)};
  for (const PartialReflectMut& target : targets) {
    const auto refused = error_as<ApplyError::MismatchedKinds>(target.try_apply(as_partial_reflect(list)));
    // The loop variable refers to the vector's own element, so subtracting the start gives its
    // index for the failure message: 0 is the probe, 3 the generated light.
    EXPECT_EQ(refused.from_kind, ReflectKind::List) << &target - targets.data();
    EXPECT_EQ(refused.to_kind, ReflectKind::Struct) << &target - targets.data();
  }
  EXPECT_TRUE(as_partial_reflect_mut(probe).try_apply(with_intensity(1.0F)));
  EXPECT_TRUE(as_partial_reflect_mut(probe).try_apply(as_partial_reflect(EnvironmentMapLight{})));
}

// Comparison with a struct needs the same number of fields, each found by name and equal. The
// result is optional, and the cases expect a definite false rather than an empty answer even for a
// list.
TEST(KelvraLight, ProbeReflectEquality) {
  EnvironmentMapLight light;
  light.intensity = 2.0F;
  EnvironmentMapLight dimmer = light;
  dimmer.intensity = 1.0F;
  // The same fields as concrete values, the last one left out or not.
  const auto concrete_fields = [&](bool all) {
    DynamicStruct s;
    s.insert("diffuse_map", light.diffuse_map);
    s.insert("specular_map", light.specular_map);
    s.insert("intensity", light.intensity);
    s.insert("rotation", light.rotation);
    if (all) s.insert("affects_lightmapped_mesh_diffuse", light.affects_lightmapped_mesh_diffuse);
    return s;
  };
  const DynamicStruct five = concrete_fields(true);
  const DynamicStruct four = concrete_fields(false);
  // Four matching fields plus one foreign name make five, so the count agrees with the light and
  // only the lookup by name can tell them apart.
  DynamicStruct renamed = concrete_fields(false);
  renamed.insert("exposure", true);
  const EnvironmentMapLight copy = light;
  // Keeps the dynamic form alive, because the case table holds only a reference into it.
  const PartialReflectBox dynamic = as_partial_reflect(light).to_dynamic();
  const DynamicList list = list_of_one();

  struct Case {
    const char* name;
    PartialReflectRef other;
    std::optional<bool> expected;
  };
  const Case cases[] = {
      {"copy", as_partial_reflect(copy), true},
      {"same fields in a dynamic struct", five.as_partial(), true},
      {"other intensity", as_partial_reflect(dimmer), false},
      {"four of the five fields", four.as_partial(), false},
      {"five fields, one unknown", renamed.as_partial(), false},
      // Its handles are dynamic enums, which a handle never equals.
      {"dynamic copy", dynamic.as_ref(), false},
      {"not a struct", as_partial_reflect(list), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(as_partial_reflect(light).reflect_partial_eq(c.other), c.expected) << c.name;
  }

  const LightProbe probe;
  // With no fields on either side there is nothing to differ, so an empty dynamic struct equals a
  // probe. One extra field on the other side is enough to break that.
  EXPECT_EQ(as_partial_reflect(probe).reflect_partial_eq(DynamicStruct().as_partial()), true);
  EXPECT_EQ(as_partial_reflect(probe).reflect_partial_eq(with_intensity(1.0F).as_partial()), false);
  EXPECT_EQ(as_partial_reflect(probe).reflect_partial_eq(as_partial_reflect(list)), false);
  EXPECT_EQ(as_partial_reflect(probe).reflect_partial_eq(as_partial_reflect(IrradianceVolume{})), false);

  // None of the four hashes.
  EXPECT_FALSE(as_partial_reflect(probe).reflect_hash().has_value());
  EXPECT_FALSE(as_partial_reflect(light).reflect_hash().has_value());
  EXPECT_FALSE(as_partial_reflect(IrradianceVolume{}).reflect_hash().has_value());
  EXPECT_FALSE(as_partial_reflect(GeneratedEnvironmentMapLight{}).reflect_hash().has_value());
}

TEST(KelvraLight, ProbeDynamicFormsAndClones) {
  // The source is a temporary that is gone after this statement, so the dynamic form read below
  // has to own what it holds.
  const PartialReflectBox probe = as_partial_reflect(LightProbe{}).to_dynamic();
  const DynamicStruct* empty = DynamicStruct::of(probe.as_ref());
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->field_len(), 0U);
  // The dynamic struct still knows which type it was made from, even with no fields to hint at it.
  ASSERT_NE(empty->represented_type(), nullptr);
  EXPECT_EQ(empty->represented_type()->type_path(), "kelvra_light::probe::LightProbe");

  EnvironmentMapLight light;
  light.intensity = 7.0F;
  const PartialReflectBox dynamic = as_partial_reflect(light).to_dynamic();
  const StructRef fields = *as_struct(dynamic.as_ref());
  // The dynamic form goes deeper than the top level: the handles become dynamic enums and the
  // rotation a dynamic struct, while the intensity still compares equal to a plain float.
  EXPECT_EQ(fields.field("diffuse_map")->reflect_kind(), ReflectKind::Enum);
  EXPECT_TRUE(fields.field("specular_map")->is_dynamic());
  EXPECT_NE(DynamicStruct::of(*fields.field("rotation")), nullptr);
  EXPECT_EQ(fields.field("intensity")->reflect_partial_eq(as_partial_reflect(7.0F)), true);

  const auto clone = as_partial_reflect(light).reflect_clone();
  ASSERT_TRUE(clone.has_value());
  // The clone is read back through conversion, which compares its content without needing to know
  // the concrete type behind it.
  EXPECT_EQ(FromReflect<EnvironmentMapLight>::from_reflect(clone->as_partial()), light);
  EXPECT_TRUE(as_partial_reflect(LightProbe{}).reflect_clone().has_value());
  EXPECT_TRUE(as_partial_reflect(IrradianceVolume{}).reflect_clone().has_value());
  EXPECT_TRUE(as_partial_reflect(GeneratedEnvironmentMapLight{}).reflect_clone().has_value());
}

TEST(KelvraLight, ProbeDebugTexts) {
  // Without fields the text is the bare name, with no braces.
  EXPECT_EQ(debug_of(as_partial_reflect(LightProbe{})), "LightProbe");
  IrradianceVolume volume;
  volume.intensity = 1.5F;
  volume.affects_lightmapped_meshes = false;
  // The volume prints under its short name, unlike the two map lights below, whose text opens with
  // the full path. The handle's text is taken from its own debug output, so this check does not
  // fix its format.
  EXPECT_EQ(debug_of(as_partial_reflect(volume)),
            "IrradianceVolume { voxels: " + debug_of(as_partial_reflect(volume.voxels)) +
                ", intensity: 1.5, affects_lightmapped_meshes: false }");
  const std::string environment = debug_of(as_partial_reflect(EnvironmentMapLight{}));
  // Searching backwards from position 0 can match only at the start, so a result of 0 means the
  // text begins with this prefix. The handle text after it is left open.
  EXPECT_EQ(environment.rfind("kelvra_light::probe::EnvironmentMapLight { diffuse_map: ", 0), 0U)
      << environment;
  EXPECT_NE(environment.find(", intensity: 0.0, rotation: "), std::string::npos) << environment;
  EXPECT_NE(environment.find(", affects_lightmapped_mesh_diffuse: true }"), std::string::npos) << environment;
  const std::string generated = debug_of(as_partial_reflect(GeneratedEnvironmentMapLight{}));
  EXPECT_EQ(generated.rfind("kelvra_light::probe::GeneratedEnvironmentMapLight { environment_map: ", 0), 0U)
      << generated;
}

// Registering a type must also register the types of its fields, and nothing more, so the sets are
// compared whole.
TEST(KelvraLight, ProbeRegistrations) {
  const std::string handle(TypePath<kelvra_asset::Handle<Image>>::type_path());
  const std::string quat(TypePath<vecmath::Quat>::type_path());
  // Every type the handle brings along as well.
  const std::set<std::string> handle_paths = paths_in(registry_of<kelvra_asset::Handle<Image>>());
  // Takes the set by value and merges the handle's paths into it. A path present in both, should
  // there be one, is stored once.
  const auto with_handle = [&](std::set<std::string> paths) {
    paths.insert(handle_paths.begin(), handle_paths.end());
    return paths;
  };
  EXPECT_EQ(paths_in(registry_of<LightProbe>()), (std::set<std::string>{"kelvra_light::probe::LightProbe"}));
  EXPECT_EQ(paths_in(registry_of<EnvironmentMapLight>()),
            with_handle({"kelvra_light::probe::EnvironmentMapLight", "f32", "bool", quat}));
  // No quaternion is expected, as the volume has no rotation field to bring one in.
  EXPECT_EQ(paths_in(registry_of<IrradianceVolume>()),
            with_handle({"kelvra_light::probe::IrradianceVolume", "f32", "bool"}));
  EXPECT_EQ(paths_in(registry_of<GeneratedEnvironmentMapLight>()),
            with_handle({"kelvra_light::probe::GeneratedEnvironmentMapLight", "f32", "bool", quat}));

  const auto check = [](const TypeRegistration& registration) {
    // The count together with the four lookups below pins the exact set of type data: an added or
    // dropped entry fails.
    EXPECT_EQ(registration.len(), 4U) << registration.type_path();
    EXPECT_TRUE(registration.contains<ReflectFromPtr>()) << registration.type_path();
    EXPECT_TRUE(registration.contains<ReflectFromReflect>()) << registration.type_path();
    EXPECT_TRUE(registration.contains<kelvra_ecs::reflect::ReflectComponent>()) << registration.type_path();
    EXPECT_TRUE(registration.contains<ReflectDefault>()) << registration.type_path();
  };
  TypeRegistry registry = TypeRegistry::empty();
  registry.register_type<IrradianceVolume>();
  const usize once = registry.len();
  registry.register_type<IrradianceVolume>();
  // Registering a type again is harmless: neither it nor its dependencies are added twice.
  EXPECT_EQ(registry.len(), once);
  check(*registry.get(type_id_of<IrradianceVolume>()));
  // The temporary registry lives until the end of the full statement, so the pointer taken from it
  // stays valid while the check runs.
  check(*registry_of<LightProbe>().get(type_id_of<LightProbe>()));
  check(*registry_of<EnvironmentMapLight>().get(type_id_of<EnvironmentMapLight>()));
  check(*registry_of<GeneratedEnvironmentMapLight>().get(type_id_of<GeneratedEnvironmentMapLight>()));

  const kelvra_ecs::reflect::AppTypeRegistry types =
      kelvra_ecs::reflect::AppTypeRegistry::new_with_derived_types();
  auto startup = types.write();
  for (const TypeId id : {type_id_of<LightProbe>(), type_id_of<EnvironmentMapLight>(),
                          type_id_of<IrradianceVolume>(), type_id_of<GeneratedEnvironmentMapLight>()}) {
    // Nothing is registered by hand here, so the entries must already be present when the registry
    // is created with its derived types.
    EXPECT_NE(startup->get(id), nullptr);
  }
}

TEST(KelvraLight, ProbesInsertedThroughComponentFromPartialStructs) {
  TypeRegistry registry;
  registry.register_type<EnvironmentMapLight>();
  registry.register_type<IrradianceVolume>();
  kelvra_ecs::World world;
  const kelvra_ecs::Entity entity = world.spawn_empty().id();
  // Looks up the type's component data and inserts through it, as code that knows only a type id
  // would. A failed assertion returns from this lambda only, so the test body carries on.
  const auto insert = [&](TypeId type, PartialReflectRef value) {
    const auto* component = registry.get_type_data<kelvra_ecs::reflect::ReflectComponent>(type);
    ASSERT_NE(component, nullptr);
    // The entity access is fetched for each call and ends with it, before the test reads the world
    // again.
    kelvra_ecs::EntityWorldMut at = world.entity_mut(entity);
    component->insert(at, value, registry);
  };
  insert(type_id_of<EnvironmentMapLight>(), with_intensity(2.5F).as_partial());
  EnvironmentMapLight bright;
  bright.intensity = 2.5F;
  ASSERT_NE(world.get<EnvironmentMapLight>(entity), nullptr);
  // Fields missing from the inserted struct are filled with defaults, so the stored component
  // equals a default light with intensity 2.5.
  EXPECT_EQ(*world.get<EnvironmentMapLight>(entity), bright);
  // The environment light does not bring a probe with it. This also shows that the probe found
  // later comes from inserting the volume.
  EXPECT_EQ(world.get<kelvra_light::probe::LightProbe>(entity), nullptr);

  // Inserted by reflection, the volume still brings its probe and the probe's placement.
  insert(type_id_of<IrradianceVolume>(), DynamicStruct().as_partial());
  // Even a struct with no fields is enough to insert a volume, whose values then all come from the
  // defaults.
  EXPECT_NE(world.get<IrradianceVolume>(entity), nullptr);
  EXPECT_NE(world.get<LightProbe>(entity), nullptr);
  EXPECT_NE(world.get<kelvra_transform::Transform>(entity), nullptr);
}
