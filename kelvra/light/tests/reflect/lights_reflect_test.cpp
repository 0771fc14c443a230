/*
 * Checks the light, shadow-map and texture types through runtime reflection: their schemas,
 * conversion from loosely typed values, patching, equality, debug text and parsing from text.
 * Values are mostly built with struct_of and color_named and then sent through FromReflect,
 * try_apply or the component and resource records in a registry. FromReflect falls back to
 * defaults for the lights and shadow maps but not for the textures, whereas try_apply stops with
 * an error at a field of the wrong type. Most tests that need a registry share one built on first
 * use by derived(), which they only read. The last test covers patching a plain list of floats.
 */
#include "kelvra_light/reflect/cascade.hpp"
#include "../clone_through_registration.hpp"
#include "kelvra_light/reflect/lights.hpp"

#include <kelvra_asset/assets.hpp>
#include <kelvra_ecs/entity/entity_mapper.hpp>
#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_ecs/reflect/resource.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_image/image.hpp>
#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/list.hpp>
#include <kelvra_reflect/serial/reader.hpp>
#include <kelvra_reflect/testing/checks.hpp>
#include <kelvra_reflect/type/type_data.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace lights_reflect_test {

using namespace kelvra_reflect;
using kelvra_camera::primitives::CubemapLayout;
using kelvra_color::Color;
using kelvra_ecs::Entity;
using kelvra_ecs::World;
using kelvra_ecs::reflect::ReflectComponent;
using kelvra_ecs::reflect::ReflectResource;
using kelvra_image::image::Image;
using kelvra_light::AmbientLight;
using kelvra_light::DirectionalLight;
using kelvra_light::DirectionalLightShadowMap;
using kelvra_light::DirectionalLightTexture;
using kelvra_light::PointLight;
using kelvra_light::PointLightShadowMap;
using kelvra_light::PointLightTexture;
using kelvra_light::SpotLight;
using kelvra_light::SpotLightTexture;
using kelvra_reflect::checks::debug_of;
using kelvra_reflect::checks::error_as;

using kelvra_light::testing::IdentityMapper;

// Builds a struct with one field, which tests extend as needed. The field takes the exact C++ type
// of the argument, so 500.0F and 500.0 make different fields, and several tests below depend on
// that difference.
template <class T>
DynamicStruct struct_of(std::string_view name, T value) {
  DynamicStruct fields;
  // A value that is already boxed goes in as the field itself. The other branch is for concrete
  // values, which are handed over with their own type.
  if constexpr (std::is_same_v<T, PartialReflectBox>) {
    fields.insert_boxed(name, std::move(value));
  } else {
    fields.insert(name, std::move(value));
  }
  return fields;
}

// A colour given as an enum value of the named variant, payload and all.
DynamicEnum color_named(std::string_view variant) {
  DynamicTuple payload;
  // The payload fits the LinearRgba variant whatever name is given, so a refusal of "Purple" can
  // be put down to the name alone.
  payload.insert_boxed(as_partial_reflect(kelvra_color::LinearRgba{0.5F, 0.5F, 0.5F, 1.0F}).to_dynamic());
  return DynamicEnum(variant, DynamicVariant(std::move(payload)));
}

// Lists the records that are present in a fixed order. Expected lists must follow that order,
// because they are compared as vectors.
std::vector<std::string> records_of(const TypeRegistration& registration) {
  std::vector<std::string> names;
  if (registration.contains<ReflectFromPtr>()) names.emplace_back("FromPtr");
  if (registration.contains<ReflectFromReflect>()) names.emplace_back("FromReflect");
  if (registration.contains<ReflectResource>()) names.emplace_back("Resource");
  if (registration.contains<ReflectComponent>()) names.emplace_back("Component");
  if (registration.contains<ReflectDefault>()) names.emplace_back("Default");
  return names;
}

// Built once, on the first call, and kept for the rest of the run. The object is deliberately not
// deleted, so references into it stay valid at exit, and callers get it as const because the tests
// share it.
const TypeRegistry& derived() {
  static const TypeRegistry* registry = [] {
    // Starts empty, so whatever it contains comes from the derived-type list and not from a
    // registry's built-in contents.
    auto* made = new TypeRegistry(TypeRegistry::empty());
    made->register_derived_types();
    return made;
  }();
  return *registry;
}

template <class T>
std::vector<std::string_view> field_names() {
  const StructInfo& info = *Typed<T>::type_info().as_struct();
  return {info.field_names().begin(), info.field_names().end()};
}

}  // namespace lights_reflect_test

using namespace lights_reflect_test;

// ---- Schemas and registrations ----

TEST(LightsReflect, PathsFieldsAndRegistrations) {
  struct Case {
    TypeId id;
    std::string_view path;
    std::string_view module;
    std::vector<std::string_view> fields;
    std::vector<std::string> records;
  };
  const std::vector<std::string> component = {"FromPtr", "FromReflect", "Component", "Default"};
  const std::vector<std::string> resource = {"FromPtr", "FromReflect", "Resource", "Default"};
  // Textures have no default record. That matches the conversion tests, where a texture with a
  // missing field is not built at all.
  const std::vector<std::string> texture = {"FromPtr", "FromReflect", "Component"};
  const std::vector<std::string_view> point = {"color",
                                               "intensity",
                                               "range",
                                               "radius",
                                               "shadows_enabled",
                                               "affects_lightmapped_mesh_diffuse",
                                               "shadow_depth_bias",
                                               "shadow_normal_bias",
                                               "shadow_map_near_z"};
  // A spot light repeats the nine point-light fields in the same order and appends its two angles,
  // which therefore sit at indices 9 and 10.
  std::vector<std::string_view> spot = point;
  spot.insert(spot.end(), {"outer_angle", "inner_angle"});
  const Case cases[] = {
      {type_id_of<DirectionalLight>(),
       "kelvra_light::directional_light::DirectionalLight",
       "kelvra_light::directional_light",
       {"color", "illuminance", "shadows_enabled", "affects_lightmapped_mesh_diffuse", "shadow_depth_bias",
        "shadow_normal_bias"},
       component},
      {type_id_of<DirectionalLightShadowMap>(),
       "kelvra_light::directional_light::DirectionalLightShadowMap",
       "kelvra_light::directional_light",
       {"size"},
       resource},
      {type_id_of<DirectionalLightTexture>(),
       "kelvra_light::directional_light::DirectionalLightTexture",
       "kelvra_light::directional_light",
       {"image", "tiled"},
       texture},
      {type_id_of<PointLight>(), "kelvra_light::point_light::PointLight", "kelvra_light::point_light", point,
       component},
      {type_id_of<PointLightShadowMap>(),
       "kelvra_light::point_light::PointLightShadowMap",
       "kelvra_light::point_light",
       {"size"},
       resource},
      {type_id_of<PointLightTexture>(),
       "kelvra_light::point_light::PointLightTexture",
       "kelvra_light::point_light",
       {"image", "cubemap_layout"},
       texture},
      {type_id_of<SpotLight>(), "kelvra_light::spot_light::SpotLight", "kelvra_light::spot_light", spot,
       component},
      {type_id_of<SpotLightTexture>(),
       "kelvra_light::spot_light::SpotLightTexture",
       "kelvra_light::spot_light",
       {"image"},
       texture},
      {type_id_of<AmbientLight>(),
       "kelvra_light::ambient_light::AmbientLight",
       "kelvra_light::ambient_light",
       {"color", "brightness", "affects_lightmapped_meshes"},
       {"FromPtr", "FromReflect", "Resource", "Component", "Default"}},
  };
  for (const Case& c : cases) {
    // Each comes from the start-up list alone.
    const TypeRegistration* registration = derived().get(c.id);
    ASSERT_NE(registration, nullptr) << c.path;
    const TypeInfo& info = registration->type_info();
    EXPECT_EQ(info.type_path(), c.path);
    EXPECT_EQ(info.ty().module_path().value_or(""), c.module);
    // Skips the module and the two colons. For "kelvra_light::spot_light" that is 24 + 2 = 26
    // characters, which leaves "SpotLight".
    EXPECT_EQ(info.ty().short_path(), c.path.substr(c.module.size() + 2));
    ASSERT_NE(info.as_struct(), nullptr) << c.path;
    const StructInfo& fields = *info.as_struct();
    // Compares order as well as names, since fields can also be reached by index and a reordering
    // would change what an index means.
    EXPECT_EQ(std::vector<std::string_view>(fields.field_names().begin(), fields.field_names().end()),
              c.fields)
        << c.path;
    EXPECT_TRUE(fields.custom_attributes()->is_empty());
    EXPECT_EQ(records_of(*registration), c.records) << c.path;
  }
  EXPECT_EQ(Typed<SpotLight>::type_info().as_struct()->index_of("outer_angle"), 9U);
  EXPECT_EQ(Typed<SpotLight>::type_info().as_struct()->index_of("inner_angle"), 10U);
  EXPECT_EQ(Typed<PointLightShadowMap>::type_info().as_struct()->field_at(0)->type_path(), "usize");
  EXPECT_EQ(Typed<PointLight>::type_info().as_struct()->field_at(0)->type_path(),
            "kelvra_color::color::Color");
  EXPECT_EQ(Typed<SpotLightTexture>::type_info().as_struct()->field_at(0)->type_path(),
            "kelvra_asset::handle::Handle<kelvra_image::image::Image>");
  // Index access past the end gives nothing.
  const DirectionalLight directional;
  // The directional light has six fields, at indices 0 to 5, so 6 is the first index past the end.
  EXPECT_FALSE(as_struct(as_partial_reflect(directional))->name_at(6).has_value());
  const SpotLight spot_light;
  EXPECT_EQ(as_struct(as_partial_reflect(spot_light))->name_at(10).value_or(""), "inner_angle");

  // The sun disk is not reflected: nothing the start-up list registers names it.
  for (const TypeRegistration& registration : derived()) {
    EXPECT_EQ(registration.type_path().find("SunDisk"), std::string_view::npos) << registration.type_path();
  }
}

// Registration follows field types, so a texture can be handled through the registry without
// naming its handle and layout types separately. Registering it again must be harmless.
TEST(LightsReflect, RegisteringATextureBringsItsFieldTypesOnce) {
  TypeRegistry registry = TypeRegistry::empty();
  registry.register_type<PointLightTexture>();
  EXPECT_NE(registry.get(type_id_of<kelvra_asset::Handle<Image>>()), nullptr);
  EXPECT_NE(registry.get(type_id_of<CubemapLayout>()), nullptr);
  const usize count = registry.len();
  registry.register_type<PointLightTexture>();
  // The count is compared before and after the second registration, which shows that neither the
  // texture nor its field types were entered twice.
  EXPECT_EQ(registry.len(), count);

  TypeRegistry lights = TypeRegistry::empty();
  lights.register_type<DirectionalLight>();
  for (const TypeId id : {type_id_of<Color>(), type_id_of<f32>(), type_id_of<bool>()}) {
    EXPECT_NE(lights.get(id), nullptr);
  }
}

// ---- Conversion ----

TEST(LightsReflect, DefaultBasedConversionTakesOnlyExactFieldTypes) {
  DirectionalLight bright;
  bright.illuminance = 500.0F;
  EXPECT_EQ(FromReflect<DirectionalLight>::from_reflect(struct_of("illuminance", 500.0F)), bright);
  // No conversion between number types: the default stays.
  EXPECT_EQ(FromReflect<DirectionalLight>::from_reflect(struct_of("illuminance", 500.0)), DirectionalLight{});
  EXPECT_EQ(FromReflect<DirectionalLight>::from_reflect(DynamicStruct()), DirectionalLight{});

  // The field is a usize, so a u32 is not taken even though 4096 would fit, and the default of
  // 2048 remains. The next check passes a usize and gets its value through.
  EXPECT_EQ(FromReflect<DirectionalLightShadowMap>::from_reflect(struct_of("size", u32{4096}))->size, 2048U);
  // Reflection keeps a size the validation system would correct later.
  EXPECT_EQ(FromReflect<DirectionalLightShadowMap>::from_reflect(struct_of("size", usize{3000}))->size,
            3000U);
  EXPECT_EQ(FromReflect<PointLightShadowMap>::from_reflect(DynamicStruct())->size, 1024U);
  EXPECT_EQ(FromReflect<PointLightShadowMap>::from_reflect(struct_of("size", std::string("big")))->size,
            1024U);

  PointLight near;
  near.range = 5.0F;
  EXPECT_EQ(FromReflect<PointLight>::from_reflect(struct_of("range", 5.0F)), near);
  // A field of an unsuitable type does not make the conversion fail, so the caller gets a full
  // default light and no sign that the intensity was dropped.
  EXPECT_EQ(FromReflect<PointLight>::from_reflect(struct_of("intensity", true)), PointLight{});

  AmbientLight dim;
  dim.brightness = 500.0F;
  EXPECT_EQ(FromReflect<AmbientLight>::from_reflect(struct_of("brightness", 500.0F)), dim);
  EXPECT_EQ(FromReflect<AmbientLight>::from_reflect(struct_of("brightness", 500.0))->brightness, 80.0F);

  // Unknown names are ignored; another struct type with the same field names is accepted.
  DynamicStruct extra = struct_of("outer_angle", 0.5F);
  extra.insert("glow", 3.0F);
  EXPECT_EQ(FromReflect<SpotLight>::from_reflect(extra)->outer_angle, 0.5F);
  PointLight point;
  point.intensity = 7.0F;
  // The type of the source does not matter, just its kind and field names. The intensity of 7 is
  // carried from a point light into a spot light.
  EXPECT_EQ(FromReflect<SpotLight>::from_reflect(as_partial_reflect(point))->intensity, 7.0F);

  // Every light survives its own dynamic form.
  SpotLight spot;
  spot.color = Color(kelvra_color::Srgba{0.1F, 0.2F, 0.3F, 1.0F});
  spot.inner_angle = 0.25F;
  EXPECT_EQ(FromReflect<SpotLight>::from_reflect(as_partial_reflect(spot).to_dynamic().as_ref()), spot);
}

// Default-based conversion forgives missing and mistyped fields, but not a source that is no
// struct. An empty struct gives a default light, whereas a list, enum, tuple or plain float gives
// nothing.
TEST(LightsReflect, NothingIsBuiltFromAnotherKind) {
  DynamicList list;
  list.push(1.0F);
  const DynamicEnum unit("LinearRgba", DynamicVariant());
  const DynamicTuple tuple;
  const float opaque = 1.0F;
  for (const PartialReflectRef value : {as_partial_reflect(list), as_partial_reflect(unit),
                                        as_partial_reflect(tuple), as_partial_reflect(opaque)}) {
    EXPECT_FALSE(FromReflect<DirectionalLight>::from_reflect(value).has_value());
    EXPECT_FALSE(FromReflect<DirectionalLightShadowMap>::from_reflect(value).has_value());
    EXPECT_FALSE(FromReflect<DirectionalLightTexture>::from_reflect(value).has_value());
    EXPECT_FALSE(FromReflect<PointLight>::from_reflect(value).has_value());
    EXPECT_FALSE(FromReflect<PointLightShadowMap>::from_reflect(value).has_value());
    EXPECT_FALSE(FromReflect<PointLightTexture>::from_reflect(value).has_value());
    EXPECT_FALSE(FromReflect<SpotLight>::from_reflect(value).has_value());
    EXPECT_FALSE(FromReflect<SpotLightTexture>::from_reflect(value).has_value());
    EXPECT_FALSE(FromReflect<AmbientLight>::from_reflect(value).has_value());

    PointLight light;
    const auto kinds = error_as<ApplyError::MismatchedKinds>(as_partial_reflect_mut(light).try_apply(value));
    EXPECT_EQ(kinds.from_kind, value.reflect_kind());
    EXPECT_EQ(kinds.to_kind, ReflectKind::Struct);
    // The kind mismatch is found before any field is written, so the light still equals a default
    // one.
    EXPECT_EQ(light, PointLight{});
  }
}

TEST(LightsReflect, TexturesNeedEveryFieldAndReleaseWhatTheyTook) {
  kelvra_asset::Assets<Image> images;
  const kelvra_asset::Handle<Image> image = images.add(Image());
  // Baseline count. The checks that follow are differences from it, which keeps them independent
  // of the references held by the asset store.
  const long alone = image.strong().use_count();

  DynamicStruct image_only = struct_of("image", as_partial_reflect(image).to_dynamic());
  // The layout is missing here and the tiling flag in the next line. Both conversions may take the
  // image before they notice, so the count afterwards shows whether a failed conversion let go of
  // it.
  EXPECT_FALSE(FromReflect<PointLightTexture>::from_reflect(image_only).has_value());
  EXPECT_FALSE(FromReflect<DirectionalLightTexture>::from_reflect(image_only).has_value());
  EXPECT_EQ(image.strong().use_count(), alone + 1);  // only the dynamic copy's reference
  EXPECT_FALSE(FromReflect<SpotLightTexture>::from_reflect(struct_of("tiled", true)).has_value());

  // The same struct is complete for a spot light's texture, whose one field is the image.
  std::optional<SpotLightTexture> spot = FromReflect<SpotLightTexture>::from_reflect(image_only);
  ASSERT_TRUE(spot.has_value());
  EXPECT_EQ(spot->image, image);
  image_only.insert("cubemap_layout", CubemapLayout::SequenceHorizontal);
  EXPECT_EQ(FromReflect<PointLightTexture>::from_reflect(image_only)->cubemap_layout,
            CubemapLayout::SequenceHorizontal);

  // A clone holds one more reference; dropping it releases that one.
  const DirectionalLightTexture texture{image, true};
  // Measured again, because the dynamic struct, the spot texture and the constant above now hold
  // references of their own.
  const long before = image.strong().use_count();
  {
    // The clone lives in this inner scope so that it is destroyed before the count is read again.
    auto clone = as_partial_reflect(texture).reflect_clone();
    ASSERT_TRUE(clone.has_value());
    EXPECT_EQ(image.strong().use_count(), before + 1);
    EXPECT_EQ(as_partial_reflect(texture).reflect_partial_eq(clone->as_partial()), true);
  }
  EXPECT_EQ(image.strong().use_count(), before);
}

// ---- Applying ----

TEST(LightsReflect, TryApplyStopsAtTheFirstBadFieldKeepingEarlierOnes) {
  const Color red = Color(kelvra_color::Srgba{1.0F, 0.0F, 0.0F, 1.0F});
  // Insertion follows the declaration order of the light's fields. The bad value sits in third
  // place, with two good fields ahead of it and one behind.
  DynamicStruct source;
  source.insert("color", red);
  source.insert("intensity", 5.0F);
  source.insert("range", std::string("far"));
  source.insert("radius", 2.0F);
  {
    PointLight light;
    // The apply is not undone on failure. Colour and intensity are already written, range keeps
    // its default of 20, and radius stays at 0 although its value was valid. Callers that need all
    // or nothing must work on a copy.
    const auto types = error_as<ApplyError::MismatchedTypes>(as_partial_reflect_mut(light).try_apply(source));
    EXPECT_EQ(types.to_type, "f32");
    EXPECT_EQ(light.color, red);
    EXPECT_EQ(light.intensity, 5.0F);
    EXPECT_EQ(light.range, 20.0F);
    EXPECT_EQ(light.radius, 0.0F);
  }
  SpotLight spot;
  EXPECT_FALSE(as_partial_reflect_mut(spot).try_apply(source).has_value());
  EXPECT_EQ(spot.intensity, 5.0F);

  // Unknown names are skipped; nothing else changes.
  PointLight light;
  DynamicStruct extra = struct_of("intensity", 9.0F);
  extra.insert("flicker", true);
  ASSERT_TRUE(as_partial_reflect_mut(light).try_apply(extra).has_value());
  PointLight expected;
  expected.intensity = 9.0F;
  EXPECT_EQ(light, expected);

  AmbientLight ambient;
  const auto f64_brightness = error_as<ApplyError::MismatchedTypes>(
      as_partial_reflect_mut(ambient).try_apply(struct_of("brightness", 1.0)));
  EXPECT_EQ(f64_brightness.from_type, "f64");
  EXPECT_EQ(ambient.brightness, 80.0F);

  DirectionalLightShadowMap map;
  // FromReflect ignores a u32 for this usize field and succeeds, but try_apply treats the same
  // input as an error. The map keeps its 2048 either way.
  EXPECT_FALSE(as_partial_reflect_mut(map).try_apply(struct_of("size", u32{4})).has_value());
  EXPECT_EQ(map.size, 2048U);

  // `set` takes only its own type.
  SpotLight target;
  ReflectBox other(ReflectTableOf<PointLight>::get(), new PointLight());
  auto refused = as_reflect_mut(target).set(std::move(other));
  // The box holds a point light. Sharing nine fields with the spot light does not help, because
  // set compares types and not field names.
  EXPECT_FALSE(refused.has_value());
  EXPECT_EQ(target, SpotLight{});
}

// NaN, zero and huge values are kept as given, both ways in.
TEST(LightsReflect, ExtremeNumbersAreKeptAsGiven) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float huge = std::numeric_limits<float>::max();
  // The light is built inside a lambda so that the result can be const and the temporary struct
  // ends with it.
  const std::optional<SpotLight> built = [&] {
    DynamicStruct s = struct_of("intensity", nan);
    s.insert("range", 0.0F);
    s.insert("outer_angle", huge);
    s.insert("inner_angle", -huge);
    return FromReflect<SpotLight>::from_reflect(s);
  }();
  ASSERT_TRUE(built.has_value());
  // NaN is unequal to itself, so the light cannot be compared as a whole and its fields are
  // checked one at a time.
  EXPECT_TRUE(std::isnan(built->intensity));
  EXPECT_EQ(built->range, 0.0F);
  EXPECT_EQ(built->outer_angle, huge);
  EXPECT_EQ(built->inner_angle, -huge);

  PointLightShadowMap map;
  ASSERT_TRUE(as_partial_reflect_mut(map)
                  .try_apply(struct_of("size", std::numeric_limits<usize>::max()))
                  .has_value());
  EXPECT_EQ(map.size, std::numeric_limits<usize>::max());
  // Zero is a legitimate value to reflection and is not taken for an absent one, which would have
  // given 2048.
  EXPECT_EQ(FromReflect<DirectionalLightShadowMap>::from_reflect(struct_of("size", usize{0}))->size, 0U);
}

// ---- Equality, hashing, debug ----

TEST(LightsReflect, EqualityGoesFieldByFieldAndAColorOnlyEqualsAColor) {
  const PointLight light;
  const PartialReflectRef reflected = as_partial_reflect(light);
  // Its own dynamic form holds the colour as a dynamic enum: not equal.
  EXPECT_EQ(reflected.reflect_partial_eq(reflected.to_dynamic().as_ref()), false);
  // A dynamic struct holding a concrete colour and the same values is.
  DynamicStruct same;
  same.insert("color", light.color);
  same.insert("intensity", light.intensity);
  same.insert("range", light.range);
  same.insert("radius", light.radius);
  same.insert("shadows_enabled", light.shadows_enabled);
  same.insert("affects_lightmapped_mesh_diffuse", light.affects_lightmapped_mesh_diffuse);
  same.insert("shadow_depth_bias", light.shadow_depth_bias);
  same.insert("shadow_normal_bias", light.shadow_normal_bias);
  // A dynamic struct with a field missing is unequal even when the fields it has agree, so
  // comparison cannot be used to test a partial patch.
  EXPECT_EQ(reflected.reflect_partial_eq(same), false);  // eight of the nine
  same.insert("shadow_map_near_z", light.shadow_map_near_z);
  EXPECT_EQ(reflected.reflect_partial_eq(same), true);
  auto clone = reflected.reflect_clone();
  ASSERT_TRUE(clone.has_value());
  EXPECT_EQ(reflected.reflect_partial_eq(clone->as_partial()), true);

  const AmbientLight ambient;
  DynamicStruct ambient_fields;
  ambient_fields.insert("color", ambient.color);
  ambient_fields.insert("brightness", ambient.brightness);
  ambient_fields.insert("affects_lightmapped_meshes", ambient.affects_lightmapped_meshes);
  EXPECT_EQ(as_partial_reflect(ambient).reflect_partial_eq(ambient_fields), true);
  EXPECT_EQ(as_partial_reflect(ambient).reflect_partial_eq(as_partial_reflect(ambient).to_dynamic().as_ref()),
            false);

  // Without a colour, the dynamic form compares equal; a renamed field does not.
  const DirectionalLightShadowMap map;
  EXPECT_EQ(as_partial_reflect(map).reflect_partial_eq(as_partial_reflect(map).to_dynamic().as_ref()), true);
  // The value equals the default size of 2048, so it is the name alone that makes the two differ.
  EXPECT_EQ(as_partial_reflect(map).reflect_partial_eq(struct_of("edge", usize{2048})), false);
  EXPECT_EQ(as_partial_reflect(map).reflect_partial_eq(DynamicStruct()), false);

  for (const PartialReflectRef value :
       {as_partial_reflect(light), as_partial_reflect(ambient), as_partial_reflect(map),
        as_partial_reflect(SpotLight{}), as_partial_reflect(DirectionalLight{}),
        as_partial_reflect(PointLightShadowMap{}), as_partial_reflect(SpotLightTexture{})}) {
    // None of these types offers a hash, so they cannot be used as keys through reflection.
    EXPECT_FALSE(value.reflect_hash().has_value()) << value.type_path();
    EXPECT_FALSE(value.is_dynamic());
  }
}

TEST(LightsReflect, DebugTextsAreTheTypesOwn) {
  EXPECT_EQ(debug_of(as_partial_reflect(PointLightShadowMap{})), "PointLightShadowMap { size: 1024 }");
  EXPECT_EQ(debug_of(as_partial_reflect(DirectionalLightShadowMap{})),
            "DirectionalLightShadowMap { size: 2048 }");
  const std::string ambient = debug_of(as_partial_reflect(AmbientLight{}));
  // The check covers the start of the text up to the variant name and, below, the fields after the
  // colour. The colour's numbers are left out.
  EXPECT_EQ(ambient.rfind("AmbientLight { color: LinearRgba(", 0), 0U) << ambient;
  EXPECT_NE(ambient.find(", brightness: 80.0, affects_lightmapped_meshes: true }"), std::string::npos)
      << ambient;
  const std::string spot = debug_of(as_partial_reflect(SpotLight{}));
  // The outer angle is pi / 4 radians, or 45 degrees, printed with the digits a float can hold.
  EXPECT_NE(spot.find("shadow_map_near_z: 0.1, outer_angle: 0.7853982, inner_angle: 0.0 }"),
            std::string::npos)
      << spot;

  const CubemapLayout layout = CubemapLayout::SequenceHorizontal;
  EXPECT_EQ(as_enum(as_partial_reflect(layout))->variant_path(),
            "kelvra_camera::primitives::CubemapLayout::SequenceHorizontal");
  EXPECT_EQ(debug_of(as_partial_reflect(layout)), "SequenceHorizontal");
}

// ---- Hostile values ----

// An undeclared variant never reaches the enums' own conversions (which would stop the program).
TEST(LightsReflect, UndeclaredVariantsAreNotConverted) {
  const std::optional<PointLight> light =
      FromReflect<PointLight>::from_reflect(struct_of("color", color_named("Purple")));
  ASSERT_TRUE(light.has_value());
  // A colour that cannot be converted counts as an unusable field, so the light is still built and
  // keeps its default colour.
  EXPECT_EQ(light->color, PointLight{}.color);
  // A declared one converts.
  EXPECT_EQ(FromReflect<AmbientLight>::from_reflect(struct_of("color", color_named("LinearRgba")))->color,
            Color(kelvra_color::LinearRgba{0.5F, 0.5F, 0.5F, 1.0F}));

  kelvra_asset::Assets<Image> images;
  DynamicStruct texture = struct_of("image", as_partial_reflect(images.add(Image())).to_dynamic());
  // The image is valid, but a texture has no default layout to fall back on, so one bad field
  // costs the whole value. A light with a bad colour is still built.
  texture.insert("cubemap_layout", DynamicEnum("Diagonal", DynamicVariant()));
  EXPECT_FALSE(FromReflect<PointLightTexture>::from_reflect(texture).has_value());
  EXPECT_FALSE(
      FromReflect<SpotLightTexture>::from_reflect(struct_of("image", DynamicEnum("Weak", DynamicVariant())))
          .has_value());

  // Applying goes by the variant name and reports the unknown one.
  PointLight target;
  // In contrast to the conversion above, applying does not pass over the bad colour. The light is
  // compared afterwards to show that it was left alone.
  error_as<ApplyError::UnknownVariant>(
      as_partial_reflect_mut(target).try_apply(struct_of("color", color_named("Purple"))));
  EXPECT_EQ(target, PointLight{});
}

TEST(LightsReflect, TextReaderRefusesBadLightsWithAnError) {
  const TypeRegistry& registry = derived();
  // Reading takes both the registration of the expected type and the registry, through which the
  // types of nested fields are found.
  const auto read = [&](TypeId id, std::string_view text) {
    return read_reflect_text(text, *registry.get(id), registry);
  };
  const auto read_point = [&](std::string_view text) { return read(type_id_of<PointLight>(), text); };

  // Two of the nine fields are given. The reader accepts that, and the conversion below fills in
  // the others from a default light.
  auto good = read_point("(color: LinearRgba((red: 1.0, green: 0.5, blue: 0.0, alpha: 1.0)), range: 4.0)");
  ASSERT_TRUE(good.has_value()) << good.error().message();
  std::optional<PointLight> light = FromReflect<PointLight>::from_reflect(good->as_ref());
  ASSERT_TRUE(light.has_value());
  EXPECT_EQ(light->range, 4.0F);
  EXPECT_EQ(light->color, Color(kelvra_color::LinearRgba{1.0F, 0.5F, 0.0F, 1.0F}));

  struct Case {
    TypeId id;
    std::string_view text;
    // For the two rows with an undeclared variant, the message has to contain the name that was
    // not recognised.
    std::string_view in_message;
  };
  // The rows cover unknown variants, a wrong field type, text cut off midway, a negative and an
  // overflowing size, a list in place of a struct, and an embedded NUL. That last text is given
  // its length explicitly: 13 characters up to the space, the NUL and the bracket make 15, whereas
  // a plain literal would end at the NUL.
  const Case cases[] = {
      {type_id_of<PointLight>(), "(color: Purple((red: 1.0, green: 0.5, blue: 0.0, alpha: 1.0)))", "Purple"},
      {type_id_of<PointLightTexture>(), "(cubemap_layout: Diagonal)", "Diagonal"},
      {type_id_of<PointLight>(), "(range: \"far\")", ""},
      {type_id_of<PointLight>(), "(range: 4.0", ""},
      {type_id_of<PointLight>(), "(color: LinearRgba((red: 1.0, gre", ""},
      {type_id_of<DirectionalLightShadowMap>(), "(size: -1)", ""},
      {type_id_of<DirectionalLightShadowMap>(), "(size: 99999999999999999999999)", ""},
      {type_id_of<SpotLight>(), "[1.0, 2.0]", ""},
      {type_id_of<AmbientLight>(), std::string_view("(brightness: \0)", 15), ""},
  };
  for (const Case& c : cases) {
    auto result = read(c.id, c.text);
    ASSERT_FALSE(result.has_value()) << c.text;
    EXPECT_NE(result.error().message().find(c.in_message), std::string::npos) << result.error().message();
    // A failed read must also remove whatever it had recorded on the type stack, or the next read
    // would start with leftovers from this one.
    EXPECT_TRUE(type_info_stack::snapshot().is_empty());
  }

  // Deep nesting where a light is expected ends in an error as well.
  const std::string deep = std::string(10000, '(') + std::string(10000, ')');
  EXPECT_FALSE(read(type_id_of<SpotLight>(), deep).has_value());
}

// ---- Component and resource operations ----

TEST(LightsReflect, TextureInsertFromAnUnbuildableValueInsertsNothing) {
  const TypeRegistry& registry = derived();
  kelvra_asset::Assets<Image> images;
  const kelvra_asset::Handle<Image> image = images.add(Image());
  World world;
  const Entity entity = world.spawn_empty().id();
  const auto* spot = registry.get_type_data<ReflectComponent>(type_id_of<SpotLightTexture>());
  const auto* directional = registry.get_type_data<ReflectComponent>(type_id_of<DirectionalLightTexture>());
  const auto* point = registry.get_type_data<ReflectComponent>(type_id_of<PointLightTexture>());
  // The record pointers are checked together before use, because a lookup can come back null.
  ASSERT_TRUE(spot != nullptr && directional != nullptr && point != nullptr);
  {
    kelvra_ecs::EntityWorldMut at = world.entity_mut(entity);
    // Three ways of being unbuildable: a missing image, a missing tiling flag, and a list in place
    // of a struct. They run on the same entity, which must still have none of the textures
    // afterwards.
    spot->insert(at, struct_of("tiled", true), registry);
    directional->insert(at, struct_of("image", as_partial_reflect(image).to_dynamic()), registry);
    IdentityMapper mapper;
    point->apply_or_insert_mapped(at, as_partial_reflect(DynamicList()), registry, mapper,
                                  kelvra_ecs::RelationshipHookMode::Run);
  }
  EXPECT_EQ(world.get<SpotLightTexture>(entity), nullptr);
  EXPECT_EQ(world.get<DirectionalLightTexture>(entity), nullptr);
  EXPECT_EQ(world.get<PointLightTexture>(entity), nullptr);
  // A texture brings its light along as a required component, so a half-done insert could show up
  // here even if the texture itself were absent.
  EXPECT_EQ(world.get<SpotLight>(entity), nullptr);

  // A complete value inserts, bringing the light; a present texture is patched in place.
  {
    kelvra_ecs::EntityWorldMut at = world.entity_mut(entity);
    DynamicStruct complete = struct_of("image", as_partial_reflect(image).to_dynamic());
    complete.insert("tiled", false);
    directional->insert(at, complete, registry);
    IdentityMapper mapper;
    // The struct holds just the flag and could not build a texture by itself. It works because the
    // component is already present: tiled goes from false to true and the image is kept.
    directional->apply_or_insert_mapped(at, struct_of("tiled", true), registry, mapper,
                                        kelvra_ecs::RelationshipHookMode::Run);
  }
  ASSERT_NE(world.get<DirectionalLightTexture>(entity), nullptr);
  EXPECT_EQ(world.get<DirectionalLightTexture>(entity)->image, image);
  EXPECT_TRUE(world.get<DirectionalLightTexture>(entity)->tiled);
  EXPECT_NE(world.get<DirectionalLight>(entity), nullptr);
}

TEST(LightsReflect, ResourcesInsertAndApplyThroughTheirRecords) {
  const TypeRegistry& registry = derived();
  World world;
  const auto* shadow_map = registry.get_type_data<ReflectResource>(type_id_of<DirectionalLightShadowMap>());
  const auto* ambient = registry.get_type_data<ReflectResource>(type_id_of<AmbientLight>());
  ASSERT_TRUE(shadow_map != nullptr && ambient != nullptr);
  // Insertion through the record does not round or correct the size, so 3000 arrives as it was
  // given.
  shadow_map->insert(world, struct_of("size", usize{3000}), registry);
  ASSERT_NE(world.get_resource<DirectionalLightShadowMap>(), nullptr);
  EXPECT_EQ(world.get_resource<DirectionalLightShadowMap>()->size, 3000U);

  ambient->apply_or_insert(world, struct_of("brightness", 12.0F), registry);
  // The first call creates the resource from the default with a brightness of 12. This second one
  // must patch it, because a rebuild from the default would put the brightness back to 80.
  ambient->apply_or_insert(world, struct_of("affects_lightmapped_meshes", false), registry);
  ASSERT_NE(world.get_resource<AmbientLight>(), nullptr);
  EXPECT_EQ(world.get_resource<AmbientLight>()->brightness, 12.0F);
  EXPECT_FALSE(world.get_resource<AmbientLight>()->affects_lightmapped_meshes);

  // The ambient light is also a camera's component.
  const auto* component = registry.get_type_data<ReflectComponent>(type_id_of<AmbientLight>());
  ASSERT_NE(component, nullptr);
  const Entity camera = world.spawn_empty().id();
  {
    kelvra_ecs::EntityWorldMut at = world.entity_mut(camera);
    // Uses the component record of the same type, so the value lands on the entity. A brightness
    // of 0 differs from the default of 80, which shows that it was taken from the source.
    component->insert(at, struct_of("brightness", 0.0F), registry);
  }
  ASSERT_NE(world.get<AmbientLight>(camera), nullptr);
  EXPECT_EQ(world.get<AmbientLight>(camera)->brightness, 0.0F);
}

// The lights reached from scene data report a value they cannot take, naming the light and the
// field at fault, where the unconditional forms stop: a value of another kind, a field of another
// type on a present light, a colour naming a variant `Color` lacks.
TEST(LightsReflect, RefusedValuesAreReportedNamingTypeAndField) {
  const TypeRegistry& registry = derived();
  const auto* point = registry.get_type_data<ReflectComponent>(type_id_of<PointLight>());
  const auto* ambient = registry.get_type_data<ReflectResource>(type_id_of<AmbientLight>());
  ASSERT_TRUE(point != nullptr && ambient != nullptr);
  const DynamicList not_a_struct;
  // One refused call with the error it must produce. The present flag decides whether the world
  // starts out with the ambient light resource and a point light, since patching and building are
  // refused at different stages.
  struct Row {
    const char* what;
    bool present;
    std::function<kelvra_ecs::reflect::ValueResult(World&, kelvra_ecs::EntityWorldMut&)> call;
    std::string type_path;
    std::string field;
    std::string reason;
  };
  // The lambdas capture the mapper and the list by reference, so both must be declared ahead of
  // the rows and outlive the loop that calls them.
  IdentityMapper mapper;
  const std::vector<Row> rows = {
      {"a point light from a list", false,
       [&](World&, kelvra_ecs::EntityWorldMut& at) {
         return point->try_insert(at, as_partial_reflect(not_a_struct), registry);
       },
       "kelvra_light::point_light::PointLight", "", "attempted to apply `list` to `struct`"},
      {"a range of another type on a present point light", true,
       [&](World&, kelvra_ecs::EntityWorldMut& at) {
         return point->try_apply_or_insert_mapped(at, struct_of("range", std::string("far")), registry, mapper,
                                                  kelvra_ecs::RelationshipHookMode::Run);
       },
       "kelvra_light::point_light::PointLight", "range", "`std::String` is not `f32`"},
      {"an ambient light resource from a list", false,
       [&](World& world, kelvra_ecs::EntityWorldMut&) {
         return ambient->try_apply_or_insert(world, as_partial_reflect(not_a_struct), registry);
       },
       "kelvra_light::ambient_light::AmbientLight", "", "attempted to apply `list` to `struct`"},
      {"a colour variant Color lacks on the present ambient light", true,
       [&](World& world, kelvra_ecs::EntityWorldMut&) {
         return ambient->try_apply(world, struct_of("color", color_named("Purple")), registry);
       },
       "kelvra_light::ambient_light::AmbientLight", "color",
       "variant with name `Purple` does not exist on enum `kelvra_color::color::Color`"},
  };
  // A new world for each row keeps what one call leaves behind from turning up in the absence
  // checks of the next.
  for (const Row& row : rows) {
    World world;
    if (row.present) world.insert_resource(AmbientLight{});
    kelvra_ecs::EntityWorldMut at = row.present ? world.spawn(PointLight{}) : world.spawn_empty();
    const kelvra_ecs::reflect::ValueResult result = row.call(world, at);
    ASSERT_FALSE(result) << row.what;
    EXPECT_EQ(result.error().type_path, row.type_path) << row.what;
    EXPECT_EQ(result.error().field, row.field) << row.what;
    EXPECT_EQ(result.error().reason, row.reason) << row.what;
    // Where nothing existed beforehand, the refused call must not have left a default light or
    // resource in its place.
    if (!row.present) {
      EXPECT_EQ(world.get_resource<AmbientLight>(), nullptr) << row.what;
      EXPECT_EQ(at.get<PointLight>(), nullptr) << row.what;
    }
  }
}

// ---- The float list of the cascade configuration ----

TEST(LightsReflect, FloatListApplyPatchesInPlaceAndNeverShrinks) {
  kelvra_light::CascadeShadowConfig config({1.0F, 2.0F, 3.0F, 4.0F}, 0.2F, 0.1F);
  DynamicList two;
  two.push(10.0F);
  two.push(20.0F);
  // Two values are applied to four bounds: the first two are overwritten and 3 and 4 remain. A
  // shorter source cannot be used to truncate the list.
  ASSERT_TRUE(as_partial_reflect_mut(config.bounds).try_apply(as_partial_reflect(two)).has_value());
  EXPECT_EQ(config.bounds, (std::vector<float>{10.0F, 20.0F, 3.0F, 4.0F}));

  std::vector<float> short_list = {1.0F};
  DynamicList past_end;
  past_end.push(5.0F);
  past_end.push(6.0F);
  past_end.push(true);
  // With one element to start from, 5 replaces it and 6 is appended, then the bool is refused.
  // What was done before the error stays, so the list ends up longer than it began.
  const auto types = error_as<ApplyError::MismatchedTypes>(
      as_partial_reflect_mut(short_list).try_apply(as_partial_reflect(past_end)));
  EXPECT_EQ(types.from_type, "bool");
  EXPECT_EQ(types.to_type, "f32");
  EXPECT_EQ(short_list, (std::vector<float>{5.0F, 6.0F}));
}
