// The volumetric components: defaults, what FogVolume brings along, clones sharing the density
// texture, and their reflection (conversion, application, equality, debug texts, registrations).

#include "kelvra_light/reflect/volumetric.hpp"
#include "clone_through_registration.hpp"

#include <kelvra_asset/assets.hpp>
#include <kelvra_camera/visibility/visibility.hpp>
#include <kelvra_ecs/component/component.hpp>
#include <kelvra_ecs/component/component_clone.hpp>
#include <kelvra_ecs/entity/entity_mapper.hpp>
#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_image/image.hpp>
#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/list.hpp>
#include <kelvra_reflect/testing/checks.hpp>
#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_transform/global_transform.hpp>
#include <kelvra_transform/transform.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace kelvra_light::volumetric {
namespace {

namespace kr = kelvra_reflect;
using kelvra_asset::Handle;
using kelvra_camera::visibility::InheritedVisibility;
using kelvra_camera::visibility::ViewVisibility;
using kelvra_camera::visibility::Visibility;
using kelvra_color::Color;
using kelvra_color::LinearRgba;
using kelvra_ecs::ComponentId;
using kelvra_ecs::Entity;
using kelvra_ecs::World;
using kelvra_image::image::Image;
using kelvra_reflect::checks::debug_of;
using kelvra_reflect::checks::error_as;
using kelvra_transform::GlobalTransform;
using kelvra_transform::Transform;
using kelvra_transform::TransformTreeChanged;

using kelvra_light::testing::clone_through_registration;

// The value is taken by value and boxed as exactly the deduced T, so the literal at the call
// decides the field's reflected type. Callers write std::uint32_t{16} for step_count because a
// bare 16 would box a signed int, which is a different type from u32.
template <class T>
kr::DynamicStruct struct_of(std::string_view name, T value) {
  kr::DynamicStruct out;
  out.insert_boxed(name, kr::partial_reflect_box(std::move(value)));
  return out;
}

// Shapes a payload like a filled optional in dynamic form: a variant named Some with one unnamed
// tuple field. The payload goes in unchecked, which lets a test pass a type the real optional does
// not hold.
kr::DynamicEnum some_of(kr::PartialReflectBox payload) {
  kr::DynamicTuple field;
  field.insert_boxed(std::move(payload));
  return kr::DynamicEnum("Some", kr::DynamicVariant(std::move(field)));
}

// The names come out in the order of the checks here, not in the order the records were
// registered, so the result can be compared with a literal list. A record outside these four goes
// unnoticed, which is why the caller also compares the registration's len().
std::vector<std::string> volumetric_records(const kr::TypeRegistration& registration) {
  std::vector<std::string> names;
  if (registration.contains<kr::ReflectFromPtr>()) names.emplace_back("FromPtr");
  if (registration.contains<kr::ReflectFromReflect>()) names.emplace_back("FromReflect");
  if (registration.contains<kelvra_ecs::reflect::ReflectComponent>()) names.emplace_back("Component");
  if (registration.contains<kr::ReflectDefault>()) names.emplace_back("Default");
  return names;
}

// The path is asked of TypePath instead of being spelled out, so the expected dependency follows
// however the nested optional and handle types are rendered.
std::string path_of_optional_image() {
  return std::string(kr::TypePath<std::optional<Handle<Image>>>::type_path());
}

// ---- The components ----

TEST(VolumetricComponents, DefaultsHoldLinearWhite) {
  const VolumetricFog fog;
  // The variant is checked before the value: white stored as Srgba would give null here. It is an
  // ASSERT because the next line dereferences the same pointer.
  ASSERT_NE(fog.ambient_color.get_if<LinearRgba>(), nullptr);
  EXPECT_EQ(*fog.ambient_color.get_if<LinearRgba>(), (LinearRgba{1.0F, 1.0F, 1.0F, 1.0F}));
  EXPECT_EQ(fog.ambient_intensity, 0.1F);
  EXPECT_EQ(fog.jitter, 0.0F);
  EXPECT_EQ(fog.step_count, 64U);

  const FogVolume volume;
  // The braced list copies both colors, and both must hold the linear variant, as the fog's
  // ambient color does.
  for (const Color& color : {volume.fog_color, volume.light_tint}) {
    ASSERT_NE(color.get_if<LinearRgba>(), nullptr);
    EXPECT_EQ(*color.get_if<LinearRgba>(), (LinearRgba{1.0F, 1.0F, 1.0F, 1.0F}));
  }
  EXPECT_EQ(volume.density_factor, 0.1F);
  EXPECT_FALSE(volume.density_texture.has_value());
  EXPECT_EQ(volume.density_texture_offset, vecmath::Vec3(0.0F, 0.0F, 0.0F));
  EXPECT_EQ(volume.absorption, 0.3F);
  EXPECT_EQ(volume.scattering, 0.3F);
  EXPECT_EQ(volume.scattering_asymmetry, 0.5F);
  EXPECT_EQ(volume.light_intensity, 1.0F);
}

// The rows pair each component with the ids it requires directly, so one loop can check storage,
// mutability, hooks, clone behavior and requirements.
TEST(VolumetricComponents, RegisterAsMutableTableComponentsWithoutHooks) {
  World world;
  struct Row {
    const char* name;
    ComponentId id;
    std::vector<ComponentId> required;
  };
  // Elements of a braced list are evaluated left to right, so FogVolume is registered before
  // Transform and Visibility are asked for by name. The comparison below therefore relies on
  // register_component giving the id that the requirement list already uses.
  const std::vector<Row> rows{
      {"VolumetricFog", world.register_component<VolumetricFog>(), {}},
      {"VolumetricLight", world.register_component<VolumetricLight>(), {}},
      {"FogVolume",
       world.register_component<FogVolume>(),
       {world.register_component<Transform>(), world.register_component<Visibility>()}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const kelvra_ecs::ComponentInfo& info = *world.components().get_info(row.id);
    EXPECT_EQ(info.storage_type(), kelvra_ecs::StorageType::Table);
    EXPECT_TRUE(info.is_mutable());
    EXPECT_TRUE(info.hooks().empty());
    EXPECT_TRUE(info.clone_behavior().is_custom());
    // direct() leaves out what Transform and Visibility require in turn, so FogVolume is expected
    // to show two ids here although a spawned volume ends up with more components. Vectors compare
    // in order, so Transform must come before Visibility.
    std::vector<ComponentId> direct;
    for (const auto& [id, constructor] : info.required_components().direct()) direct.push_back(id);
    EXPECT_EQ(direct, row.required);
  }
  EXPECT_EQ(clone_through_registration(world, VolumetricLight{}), VolumetricLight{});
  VolumetricFog fog;
  // A step count other than the default 64 makes the comparison tell a real copy from a freshly
  // defaulted fog.
  fog.step_count = 3;
  EXPECT_EQ(clone_through_registration(world, fog), fog);
}

// Covers three ways a volume can meet its required components: they are absent, they are already
// on the entity, or they arrive in the same bundle.
TEST(VolumetricComponents, FogVolumeBringsTransformAndVisibility) {
  World world;
  const Entity bare = world.spawn(FogVolume{}).id();
  ASSERT_NE(world.get<Transform>(bare), nullptr);
  EXPECT_EQ(*world.get<Transform>(bare), Transform{});
  ASSERT_NE(world.get<Visibility>(bare), nullptr);
  EXPECT_EQ(*world.get<Visibility>(bare), Visibility(Visibility::Inherited));
  // FogVolume does not require these four directly. They arrive through Transform and Visibility,
  // so this checks that requirements are followed transitively.
  EXPECT_NE(world.get<GlobalTransform>(bare), nullptr);
  EXPECT_NE(world.get<TransformTreeChanged>(bare), nullptr);
  EXPECT_NE(world.get<InheritedVisibility>(bare), nullptr);
  EXPECT_NE(world.get<ViewVisibility>(bare), nullptr);

  // The markers bring nothing.
  const Entity fog = world.spawn(std::make_tuple(VolumetricFog{}, VolumetricLight{})).id();
  EXPECT_EQ(world.get<Transform>(fog), nullptr);
  EXPECT_EQ(world.get<Visibility>(fog), nullptr);

  // Neither value is a default, so a required component that overwrote an existing one would show
  // up below.
  const Transform scaled = Transform::from_scale(vecmath::Vec3(2.0F, 3.0F, 4.0F));
  const Entity placed = world.spawn(std::make_tuple(scaled, Visibility(Visibility::Hidden))).id();
  // Requirements fill gaps only: the scale (2, 3, 4) and the Hidden state were there first and
  // must survive the insertion.
  world.entity_mut(placed).insert(FogVolume{});
  EXPECT_EQ(*world.get<Transform>(placed), scaled);
  EXPECT_EQ(*world.get<Visibility>(placed), Visibility(Visibility::Hidden));
  // An explicit Transform in the same bundle also wins over the one the volume would otherwise
  // bring.
  const Entity together = world.spawn(std::make_tuple(FogVolume{}, scaled)).id();
  EXPECT_EQ(*world.get<Transform>(together), scaled);
}

// Follows the strong count of one texture through spawn, clone, despawn, replace and remove.
// Relative to the baseline it goes +1, +2, +1, 0, +1, 0, so a leaked or missing reference shows at
// the step that caused it.
TEST(VolumetricComponents, ClonedFogVolumeSharesItsDensityTexture) {
  World world;
  kelvra_asset::Assets<Image> images;
  const Handle<Image> texture = images.add(Image());
  // The count is measured instead of assumed, so the test does not depend on how many references
  // the handle and the asset collection hold between them.
  const long alone = texture.strong().use_count();

  FogVolume volume;
  volume.density_texture = texture;
  volume.density_factor = 2.0F;
  // The move hands the local volume's reference to the world. A copy would leave one behind in the
  // local, and the next check would see alone + 2.
  const Entity source = world.spawn(std::move(volume)).id();
  EXPECT_EQ(texture.strong().use_count(), alone + 1);

  // The clone holds a second reference to the same image instead of a new image, which gives alone
  // + 2 while both the source component and this local exist.
  std::optional<FogVolume> copy = clone_through_registration(world, *world.get<FogVolume>(source));
  ASSERT_TRUE(copy.has_value());
  EXPECT_EQ(*copy, *world.get<FogVolume>(source));
  EXPECT_EQ(texture.strong().use_count(), alone + 2);
  // Moving the clone in keeps the total at alone + 2, so the drop to alone + 1 after the despawn
  // belongs to the source entity alone.
  const Entity target = world.spawn(std::move(*copy)).id();

  world.despawn(source);
  EXPECT_EQ(texture.strong().use_count(), alone + 1);
  // Fetched after the despawn to show that the clone's handle still points at the same texture
  // once the original volume is gone.
  const FogVolume* kept = world.get<FogVolume>(target);
  ASSERT_NE(kept, nullptr);
  ASSERT_TRUE(kept->density_texture.has_value());
  EXPECT_EQ(kept->density_texture->strong(), texture.strong());

  // Inserting over an existing component must destroy the old value. The entity still has a
  // FogVolume, but its texture is now empty and the count returns to the baseline.
  world.entity_mut(target).insert(FogVolume{});
  EXPECT_EQ(texture.strong().use_count(), alone);
  // The other fields keep their defaults. The temporary's own reference is gone when the statement
  // ends, so one remains, in the world.
  world.entity_mut(target).insert(FogVolume{.density_texture = texture});
  EXPECT_EQ(texture.strong().use_count(), alone + 1);
  world.entity_mut(target).remove<FogVolume>();
  EXPECT_EQ(texture.strong().use_count(), alone);
}

// ---- Reflection ----

TEST(VolumetricReflection, PathsAndFields) {
  // The info member is a reference, so type_info() has to return an object that outlives this
  // array.
  struct Case {
    const kr::TypeInfo& info;
    std::string ident;
    std::vector<std::string> fields;
  };
  const Case cases[] = {
      {kr::Typed<VolumetricFog>::type_info(),
       "VolumetricFog",
       {"ambient_color", "ambient_intensity", "jitter", "step_count"}},
      {kr::Typed<VolumetricLight>::type_info(), "VolumetricLight", {}},
      {kr::Typed<FogVolume>::type_info(),
       "FogVolume",
       {"fog_color", "density_factor", "density_texture", "density_texture_offset", "absorption", "scattering",
        "scattering_asymmetry", "light_tint", "light_intensity"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ident);
    EXPECT_EQ(c.info.type_path(), "kelvra_light::volumetric::" + c.ident);
    EXPECT_EQ(c.info.ty().short_path(), c.ident);
    EXPECT_EQ(c.info.ty().ident(), kr::OptionalText(std::string_view(c.ident)));
    EXPECT_EQ(c.info.ty().module_path(), kr::OptionalText(std::string_view("kelvra_light::volumetric")));
    EXPECT_EQ(c.info.kind(), kr::ReflectKind::Struct);
    const kr::StructInfo* info = c.info.as_struct();
    ASSERT_NE(info, nullptr);
    std::vector<std::string> names;
    // Names are read by index and compared as a sequence, so reordering the reflected fields fails
    // this test even if the set of names is unchanged.
    for (kr::usize i = 0; i < info->field_len(); ++i) names.emplace_back(info->field_at(i)->name());
    EXPECT_EQ(names, c.fields);
  }
}

// Conversion starts from a default fog and overwrites the fields it can read. Missing, mistyped or
// unknown fields do not make it fail; they leave the default in place.
TEST(VolumetricReflection, FogConvertsFromAnyStructStartingFromTheDefault) {
  VolumetricFog sixteen;
  sixteen.step_count = 16;
  struct Case {
    const char* name;
    kr::DynamicStruct source;
    VolumetricFog expected;
  };
  // No numeric conversion takes place: step_count given as the float 16.0 is passed over and stays
  // 64, while the same number as a u32 gives 16.
  Case cases[] = {
      {"empty", kr::DynamicStruct(), VolumetricFog{}},
      {"step_count", struct_of("step_count", std::uint32_t{16}), sixteen},
      {"step_count as f32", struct_of("step_count", 16.0F), VolumetricFog{}},
      {"color as f32", struct_of("ambient_color", 1.0F), VolumetricFog{}},
      {"unknown field", struct_of("density", 1.0F), VolumetricFog{}},
  };
  for (const Case& c : cases) {
    // from_reflect returns an optional, and an empty one is unequal to any fog, so this also
    // checks that the conversion succeeded.
    EXPECT_EQ(kr::FromReflect<VolumetricFog>::from_reflect(c.source), c.expected) << c.name;
  }
  // A concrete value converts too, and so does its dynamic form.
  VolumetricFog tinted;
  // An Srgba color differs from the linear default in variant as well as in value, so losing
  // either on the way would be noticed.
  tinted.ambient_color = kelvra_color::Srgba{0.5F, 0.25F, 0.0F, 1.0F};
  tinted.jitter = 0.75F;
  EXPECT_EQ(kr::FromReflect<VolumetricFog>::from_reflect(kr::as_partial_reflect(tinted)), tinted);
  // The dynamic box is a temporary that lives until the end of the full expression, which is long
  // enough for the reference taken from it.
  EXPECT_EQ(kr::FromReflect<VolumetricFog>::from_reflect(kr::as_partial_reflect(tinted).to_dynamic().as_ref()),
            tinted);
}

TEST(VolumetricReflection, FogVolumeConvertsFieldByFieldAndStoresValuesUnchecked) {
  kr::DynamicStruct dense = struct_of("density_factor", 4.0F);
  // A field the volume does not have is ignored and does not disturb density_factor beside it.
  dense.insert("unknown", 1.0F);
  FogVolume expected;
  expected.density_factor = 4.0F;
  EXPECT_EQ(kr::FromReflect<FogVolume>::from_reflect(dense), expected);

  // A texture payload that is no handle keeps the default (none).
  const std::optional<FogVolume> bad_texture =
      kr::FromReflect<FogVolume>::from_reflect(struct_of("density_texture", some_of(kr::partial_reflect_box(1.0F))));
  // The conversion as a whole succeeds. The float inside Some affects this one field, which stays
  // empty.
  ASSERT_TRUE(bad_texture.has_value());
  EXPECT_FALSE(bad_texture->density_texture.has_value());

  // Nothing is validated: NaN, negatives and zero steps are stored as given.
  kr::DynamicStruct odd = struct_of("density_factor", std::numeric_limits<float>::quiet_NaN());
  odd.insert("absorption", -1.0F);
  const std::optional<FogVolume> stored = kr::FromReflect<FogVolume>::from_reflect(odd);
  ASSERT_TRUE(stored.has_value());
  // NaN is unequal to itself, so comparing against an expected volume would fail even when the
  // value was stored correctly. The fields are checked one at a time instead.
  EXPECT_TRUE(std::isnan(stored->density_factor));
  EXPECT_EQ(stored->absorption, -1.0F);
  EXPECT_EQ(kr::FromReflect<VolumetricFog>::from_reflect(struct_of("step_count", std::uint32_t{0}))->step_count, 0U);

  // The volume survives its own dynamic form, texture and offset included.
  kelvra_asset::Assets<Image> images;
  FogVolume textured;
  textured.density_texture = images.add(Image());
  textured.density_texture_offset = vecmath::Vec3(1.0F, 2.0F, 3.0F);
  textured.light_tint = LinearRgba{0.5F, 0.5F, 1.0F, 1.0F};
  // Equality covers the texture handle, so the dynamic form has to carry the handle itself and not
  // just the fact that a texture was set.
  const kr::PartialReflectBox dynamic = kr::as_partial_reflect(textured).to_dynamic();
  EXPECT_EQ(kr::FromReflect<FogVolume>::from_reflect(dynamic.as_ref()), textured);
}

// A source that is not a struct yields an empty optional, unlike a struct with unusable fields,
// which yields defaults.
TEST(VolumetricReflection, OtherKindsConvertToNothing) {
  const kr::DynamicList list;
  const float plain = 1.0F;
  // The variant bears the marker's own type name, to show that the source's kind decides and a
  // matching name does not help.
  const kr::DynamicEnum unit("VolumetricLight", kr::DynamicVariant());
  // The references borrow from the three named locals above, which outlive the loop.
  for (const kr::PartialReflectRef source :
       {kr::as_partial_reflect(list), kr::as_partial_reflect(plain), kr::as_partial_reflect(unit)}) {
    SCOPED_TRACE(std::string(source.type_path()));
    EXPECT_FALSE(kr::FromReflect<VolumetricFog>::from_reflect(source).has_value());
    EXPECT_FALSE(kr::FromReflect<VolumetricLight>::from_reflect(source).has_value());
    EXPECT_FALSE(kr::FromReflect<FogVolume>::from_reflect(source).has_value());
  }
}

// Conversion and application ignore a field the marker lacks, but equality counts it. A struct
// that converts to the marker is therefore not necessarily equal to it.
TEST(VolumetricReflection, TheMarkerConvertsFromAnyStructButEqualsOnlyAnEmptyOne) {
  const kr::DynamicStruct with_field = struct_of("intensity", 1.0F);
  EXPECT_EQ(kr::FromReflect<VolumetricLight>::from_reflect(with_field), VolumetricLight{});
  EXPECT_EQ(kr::FromReflect<VolumetricLight>::from_reflect(kr::DynamicStruct()), VolumetricLight{});

  VolumetricLight marker;
  const kr::PartialReflectRef value = kr::as_partial_reflect(marker);
  // optional(false) is a decided answer of unequal, distinct from an empty optional, which would
  // mean the comparison could not be made. The float below gets a decided answer too.
  EXPECT_EQ(value.reflect_partial_eq(with_field), std::optional(false));
  EXPECT_EQ(value.reflect_partial_eq(kr::DynamicStruct()), std::optional(true));
  EXPECT_EQ(value.reflect_partial_eq(kr::as_partial_reflect(VolumetricLight{})), std::optional(true));
  EXPECT_EQ(value.reflect_partial_eq(kr::as_partial_reflect(1.0F)), std::optional(false));

  EXPECT_TRUE(kr::as_partial_reflect_mut(marker).try_apply(with_field).has_value());
  // from_kind describes the source and to_kind the target, so a list applied to the marker reads
  // List to Struct.
  const auto kinds = error_as<kr::ApplyError::MismatchedKinds>(
      kr::as_partial_reflect_mut(marker).try_apply(kr::as_partial_reflect(kr::DynamicList{})));
  EXPECT_EQ(kinds.from_kind, kr::ReflectKind::List);
  EXPECT_EQ(kinds.to_kind, kr::ReflectKind::Struct);
}

// Each struct after the first departs from the matching one in a single respect, so a failure
// points to the rule that broke: field count, field name or field value.
TEST(VolumetricReflection, FogEqualsAStructOfTheSameFieldsByName) {
  const VolumetricFog fog;
  const kr::PartialReflectRef value = kr::as_partial_reflect(fog);
  // The same four fields in another order.
  kr::DynamicStruct same;
  same.insert("step_count", std::uint32_t{64});
  same.insert("jitter", 0.0F);
  same.insert("ambient_intensity", 0.1F);
  same.insert("ambient_color", Color{});
  EXPECT_EQ(value.reflect_partial_eq(same), std::optional(true));

  // step_count is left out. The three fields present all match, but three against four is unequal.
  kr::DynamicStruct missing;
  missing.insert("jitter", 0.0F);
  missing.insert("ambient_intensity", 0.1F);
  missing.insert("ambient_color", Color{});
  EXPECT_EQ(value.reflect_partial_eq(missing), std::optional(false));

  // The count is right at four, but steps is not a field of the fog, so agreement in number and
  // value is not enough.
  kr::DynamicStruct renamed = struct_of("steps", std::uint32_t{64});
  renamed.insert("jitter", 0.0F);
  renamed.insert("ambient_intensity", 0.1F);
  renamed.insert("ambient_color", Color{});
  EXPECT_EQ(value.reflect_partial_eq(renamed), std::optional(false));

  // All four real fields match, and the surplus fifth alone makes the structs unequal.
  kr::DynamicStruct fifth = struct_of("step_count", std::uint32_t{64});
  fifth.insert("jitter", 0.0F);
  fifth.insert("ambient_intensity", 0.1F);
  fifth.insert("ambient_color", Color{});
  fifth.insert("density", 1.0F);
  EXPECT_EQ(value.reflect_partial_eq(fifth), std::optional(false));

  // Both colors are white with full alpha, but one is Srgba and the default is LinearRgba. The
  // comparison looks at the stored variant and does not convert between color spaces.
  kr::DynamicStruct srgb = struct_of("step_count", std::uint32_t{64});
  srgb.insert("jitter", 0.0F);
  srgb.insert("ambient_intensity", 0.1F);
  srgb.insert("ambient_color", Color(kelvra_color::Srgba{1.0F, 1.0F, 1.0F, 1.0F}));
  EXPECT_EQ(value.reflect_partial_eq(srgb), std::optional(false));

  EXPECT_EQ(value.reflect_partial_eq(kr::as_partial_reflect(1.0F)), std::optional(false));
  EXPECT_EQ(kr::as_partial_reflect(FogVolume{}).reflect_partial_eq(kr::as_partial_reflect(FogVolume{})),
            std::optional(true));
}

// Applying changes an existing value in place and reports errors, where conversion would fall back
// to defaults. There is no rollback, so the order of the source's fields decides what a failed
// application leaves behind.
TEST(VolumetricReflection, ApplyingTakesKnownFieldsInTheSourceOrder) {
  VolumetricFog fog;
  kr::DynamicStruct jitter = struct_of("jitter", 0.5F);
  // The unknown field is skipped without an error, and the application still counts as successful.
  jitter.insert("unknown", std::int32_t{3});
  ASSERT_TRUE(kr::as_partial_reflect_mut(fog).try_apply(jitter).has_value());
  VolumetricFog expected;
  expected.jitter = 0.5F;
  EXPECT_EQ(fog, expected);

  const auto kinds =
      error_as<kr::ApplyError::MismatchedKinds>(kr::as_partial_reflect_mut(fog).try_apply(kr::as_partial_reflect(2.0F)));
  // A plain float reflects as Opaque. The kinds are compared before any field is written, so the
  // fog keeps the state from the previous step.
  EXPECT_EQ(kinds.from_kind, kr::ReflectKind::Opaque);
  EXPECT_EQ(kinds.to_kind, kr::ReflectKind::Struct);
  EXPECT_EQ(fog, expected);

  // The first failing field stops the application; those before it keep their new values.
  kr::DynamicStruct midway = struct_of("ambient_intensity", 0.25F);
  // 8.0 is a double, which does not fit the u32 field. ambient_intensity before it becomes 0.25,
  // and jitter after it stays 0.5 instead of becoming 9.
  midway.insert("step_count", 8.0);
  midway.insert("jitter", 9.0F);
  const auto types = error_as<kr::ApplyError::MismatchedTypes>(kr::as_partial_reflect_mut(fog).try_apply(midway));
  EXPECT_EQ(types.to_type, "u32");
  // expected carries on from the first application, so it still holds jitter 0.5 and adds the one
  // field written before the failure.
  expected.ambient_intensity = 0.25F;
  EXPECT_EQ(fog, expected);

  // A color of a variant name the type lacks is an error, not a stop.
  FogVolume volume;
  // The bad color sits between two good fields: density_factor is already 3 when the error occurs,
  // and absorption keeps its default 0.3 instead of taking 9.
  kr::DynamicStruct colored = struct_of("density_factor", 3.0F);
  colored.insert("fog_color", kr::DynamicEnum("Cmyk", kr::DynamicVariant()));
  colored.insert("absorption", 9.0F);
  const auto unknown = error_as<kr::ApplyError::UnknownVariant>(kr::as_partial_reflect_mut(volume).try_apply(colored));
  EXPECT_EQ(unknown.variant_name, "Cmyk");
  FogVolume dense;
  dense.density_factor = 3.0F;
  EXPECT_EQ(volume, dense);
}

TEST(VolumetricReflection, DebugTextsAreHeadedByTheTypeName) {
  // A struct without fields prints as its bare name, with no braces.
  EXPECT_EQ(debug_of(kr::as_partial_reflect(VolumetricLight{})), "VolumetricLight");
  // The color's text is taken from its own reflection, so this test pins the layout of the
  // volumetric types and not that of Color. The offset below is treated the same way.
  const std::string white = debug_of(kr::as_partial_reflect(Color{}));
  // Whole floats keep a decimal, as in 0.0, while the unsigned step count prints as 64.
  EXPECT_EQ(debug_of(kr::as_partial_reflect(VolumetricFog{})),
            "VolumetricFog { ambient_color: " + white +
                ", ambient_intensity: 0.1, jitter: 0.0, step_count: 64 }");
  const FogVolume volume;
  EXPECT_EQ(debug_of(kr::as_partial_reflect(volume)),
            "FogVolume { fog_color: " + white + ", density_factor: 0.1, density_texture: None, " +
                "density_texture_offset: " + debug_of(kr::as_partial_reflect(volume.density_texture_offset)) +
                ", absorption: 0.3, scattering: 0.3, scattering_asymmetry: 0.5, light_tint: " + white +
                ", light_intensity: 1.0 }");
}

TEST(VolumetricReflection, DynamicFormsHashesAndClones) {
  const FogVolume volume;
  const kr::PartialReflectBox dynamic = kr::as_partial_reflect(volume).to_dynamic();
  // The pointer refers to the struct inside the dynamic box, so the box has to stay alive while
  // the fields are examined.
  const kr::DynamicStruct* fields = kr::DynamicStruct::of(dynamic.as_ref());
  ASSERT_NE(fields, nullptr);
  // Addresses are compared, not contents: the dynamic form must point at the very TypeInfo object
  // that Typed returns.
  EXPECT_EQ(fields->represented_type(), &kr::Typed<FogVolume>::type_info());
  ASSERT_EQ(fields->field_len(), 9U);
  // The lookup result is dereferenced at once, so the names passed in must be fields of FogVolume.
  const auto kind_of = [&](std::string_view name) { return fields->field(name)->reflect_kind(); };
  EXPECT_EQ(kind_of("fog_color"), kr::ReflectKind::Enum);
  EXPECT_EQ(kind_of("density_texture"), kr::ReflectKind::Enum);
  EXPECT_EQ(kind_of("density_texture_offset"), kr::ReflectKind::Struct);
  // Making a volume dynamic reaches into nested enums: the color and the optional texture become
  // dynamic as well, while a plain float such as light_intensity still reports f32.
  EXPECT_TRUE(fields->field("fog_color")->is_dynamic());
  EXPECT_TRUE(fields->field("density_texture")->is_dynamic());
  EXPECT_EQ(fields->field("light_intensity")->type_path(), "f32");

  const VolumetricFog fog;
  const VolumetricLight marker;
  for (const kr::PartialReflectRef value :
       {kr::as_partial_reflect(fog), kr::as_partial_reflect(marker), kr::as_partial_reflect(volume)}) {
    SCOPED_TRACE(std::string(value.type_path()));
    // None of the three types offers a reflected hash, and the answer is an empty optional.
    EXPECT_FALSE(value.reflect_hash().has_value());
    auto cloned = value.reflect_clone();
    ASSERT_TRUE(cloned.has_value());
    EXPECT_EQ(cloned->as_partial().type_path(), value.type_path());
    EXPECT_EQ(cloned->as_partial().reflect_partial_eq(value), std::optional(true));
  }
}

// Checks the records attached to each type, then which further types a registration pulls in with
// it.
TEST(VolumetricReflection, RegistrationsAndTheirFieldTypes) {
  struct Case {
    kr::TypeRegistration registration;
    std::string path;
    std::vector<std::string> dependencies;
  };
  const std::string color = "kelvra_color::color::Color";
  Case cases[] = {
      {kr::GetTypeRegistration<VolumetricFog>::get_type_registration(), "kelvra_light::volumetric::VolumetricFog",
       {color, "f32", "u32"}},
      {kr::GetTypeRegistration<VolumetricLight>::get_type_registration(),
       "kelvra_light::volumetric::VolumetricLight",
       {}},
      {kr::GetTypeRegistration<FogVolume>::get_type_registration(),
       "kelvra_light::volumetric::FogVolume",
       {color, "f32", path_of_optional_image(), std::string(kr::TypePath<vecmath::Vec3>::type_path())}},
  };
  const std::vector<std::string> records = {"FromPtr", "FromReflect", "Component", "Default"};
  for (Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(volumetric_records(c.registration), records);
    // Together with the list above this rules out extra records: the four named ones are present
    // and the total is four.
    EXPECT_EQ(c.registration.len(), records.size());
  }

  // The registry starts empty so that the count is exact. The marker has no fields, so it adds
  // just itself.
  kr::TypeRegistry marker_only = kr::TypeRegistry::empty();
  marker_only.register_type<VolumetricLight>();
  EXPECT_EQ(marker_only.len(), 1U);

  kr::TypeRegistry fog = kr::TypeRegistry::empty();
  fog.register_type<VolumetricFog>();
  // Registering the fog must also register its field types. The index ties this loop to the first
  // row of cases, and the one below to the third, so the rows cannot be reordered freely.
  for (const std::string& path : cases[0].dependencies) EXPECT_NE(fog.get_with_type_path(path), nullptr) << path;

  kr::TypeRegistry registry = kr::TypeRegistry::empty();
  registry.register_type<FogVolume>();
  for (const std::string& path : cases[2].dependencies) {
    EXPECT_NE(registry.get_with_type_path(path), nullptr) << path;
  }
  const kr::usize once = registry.len();
  // Registering a type again must not add entries. Color and f32 are also shared with the fog, so
  // they are not counted a second time.
  registry.register_type<FogVolume>();
  registry.register_type<VolumetricFog>();
  registry.register_type<VolumetricFog>();
  // Only VolumetricFog and u32 are new.
  EXPECT_EQ(registry.len(), once + 2);

  kr::TypeRegistry automatic = kr::TypeRegistry::empty();
  // No type is named in this call, so finding the three afterwards shows that they enrolled
  // themselves for collective registration.
  automatic.register_derived_types();
  for (const kr::TypeId id : {kr::type_id_of<VolumetricFog>(), kr::type_id_of<VolumetricLight>(),
                              kr::type_id_of<FogVolume>()}) {
    EXPECT_NE(automatic.get(id), nullptr);
  }
}

// Takes the type-erased route: the component record is found by type id and builds the volume from
// a partial struct, without the insertion naming FogVolume.
TEST(VolumetricReflection, InsertedThroughTheComponentRecordFromAPartialValue) {
  kr::TypeRegistry registry;
  registry.register_type<FogVolume>();
  const auto* component = registry.get_type_data<kelvra_ecs::reflect::ReflectComponent>(kr::type_id_of<FogVolume>());
  ASSERT_NE(component, nullptr);
  World world;
  const Entity entity = world.spawn_empty().id();
  {
    // The inner block ends this mutable entity access before the world is read again below.
    kelvra_ecs::EntityWorldMut at = world.entity_mut(entity);
    // The struct gives one field, scattering. The other fields have to come from the default
    // volume, as in a plain conversion.
    component->insert(at, struct_of("scattering", 0.9F), registry);
  }
  FogVolume expected;
  expected.scattering = 0.9F;
  ASSERT_NE(world.get<FogVolume>(entity), nullptr);
  EXPECT_EQ(*world.get<FogVolume>(entity), expected);
  // The reflected insertion brings the required components too, just as a typed insertion does.
  EXPECT_NE(world.get<Transform>(entity), nullptr);
  EXPECT_NE(world.get<Visibility>(entity), nullptr);
}

}  // namespace
}  // namespace kelvra_light::volumetric
